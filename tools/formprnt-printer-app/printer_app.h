// The printer application on PAPPL: its system (listeners, state, drivers,
// formats, device schemes), the two drivers and what they do with a job,
// and the web page of each printer. main.cc only reads the command.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "job_settings.h"
#include "layout_run.h"

inline constexpr const char* pdf_driver_name = "formprnt-pdf";
inline constexpr const char* page_printer_driver_name = "formprnt-page-printer";

struct AppConfig {
  std::string formprnt;  // the formprnt program the jobs are laid out with
  int port = 8631;
  bool network = false;  // listen on every address (else loopback only)
  std::string spool;     // "" for PAPPL's choice
  std::string log_file;  // "" for PAPPL's, "-" for standard error
  pappl_loglevel_t log_level = PAPPL_LOGLEVEL_INFO;
};

// The two drivers, for papplMainloop and papplSystemSetPrinterDrivers,
// the callback that fills in their data, and the filters that turn text and
// saved printouts into what each driver prints.
extern pappl_pr_driver_t app_drivers[2];
extern pappl_pr_driver_cb_t app_driver_callback;
void add_app_filters(pappl_system_t* system, AppConfig& config);
// The device schemes folder: (a PDF file per job in a folder) and cups:
// (a CUPS destination) beside PAPPL's own.
void add_app_device_schemes();

// The system with everything of the application set up, not yet running;
// nullptr when PAPPL could not make it or listen.
pappl_system_t* create_app_system(AppConfig& config);

// The settings of a job: its own attributes, then the printer's defaults.
JobSettings job_settings_of(pappl_job_t* job, pappl_pr_options_t* options);
// What formprnt says to the option behind a bad value ("" when none).
std::string formprnt_refusal(const AppConfig& config, const JobSettings& settings);

// The driver side of one document: deliver the bytes at path to the
// printer's device (a PAPPL device, a folder:, or a cups: destination).
bool deliver_file(pappl_job_t* job, pappl_device_t* device, const std::string& path,
                  const char* extension, const char* format, const std::string& title);

// The web page of a printer (app_web.cc): registered when the printer is
// made, by the printer's id.
void add_printer_page(pappl_printer_t* printer, AppConfig& config);

// The file names a list of uploads gets in one work folder (each through
// safe_file_name, made unique with " (2)" and so on).
std::vector<std::string> work_file_names(const std::vector<std::string>& names);
