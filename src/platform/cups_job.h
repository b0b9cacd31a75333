// A run's printout as one CUPS job: the printer device of a "cups:NAME"
// or "cups:" path. The job holds every byte of every open of the run, in
// order, as one document; the device (printer_device.h) owns the job and
// gives each open a sink on it. Everything of libcups stays behind this header.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/printer_stream.h"

struct CupsJob;
struct CupsJobDeleter {
  void operator()(CupsJob* job) const;
};
// Destroying a job completes it as finish_cups_job does, if that has not
// happened yet: a run that ends early still prints what it sent.
using CupsJobHandle = std::unique_ptr<CupsJob, CupsJobDeleter>;

// True for a printer path "cups:NAME" or "cups:"; destination is then NAME
// ("" for the default destination).
bool cups_destination(std::string_view printer_path, std::string& destination);

// Opens a job on the destination ("" is the user's default, chosen as lp
// chooses it; "NAME/INSTANCE" names an instance) with the given title. The
// document is sent as application/x-formprnt where the destination takes
// that format, else as application/octet-stream when it is a raw queue.
// Null (and nothing sent, and reason saying why: "cups:NAME: no such CUPS
// destination 'NAME'") when libcups is missing, the scheduler cannot be
// reached, the destination does not exist or cannot take the stream, or
// the job cannot be created.
//
// From here until the job is destroyed, SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (those the process does not ignore) cancel the job and then end the
// process as the signal would have; a thread of the job's waits for them,
// and they are blocked in the others.
CupsJobHandle open_cups_job(const std::string& destination, const std::string& title,
                            std::string& reason);

// A sink whose blocks go into the job's document after those of the
// earlier sinks; the job outlives it and stays open when it goes. Once a
// write has failed (the scheduler went away) every later write fails too.
std::unique_ptr<PrinterSink> cups_job_sink(CupsJob& job);

// Ends the document and with it the job, which then prints. False, with the
// reason in failure, when a write has failed or the scheduler did not take
// the job. Later calls return the first call's result.
bool finish_cups_job(CupsJob& job, std::string& failure);

// The name of the job of a run: "formprnt M", "formprnt P FIRST" or
// "formprnt P FIRST (N files)", with FIRST the first file of the list.
std::string printout_title(bool printing_files, std::string_view first_file, int file_count);
