// The PAPPL system of the application: where it listens (loopback unless
// told otherwise), its spool and log, its drivers, formats and devices, and
// a web page for every printer it makes or loads.
#include <cstring>

#include "content_type.h"
#include "printer_app.h"

namespace {

// Set always: PAPPL 1.3's web interface fails on a second page load
// without a footer.
constexpr const char* footer_html =
    "FORMPRNT printer application " FORMPRNT_APP_VERSION
    " &mdash; text and saved printouts laid out by formprnt";

const char* type_document(const unsigned char* header, size_t size, void*) {
  return type_of_content(header, size);
}

void printer_made(pappl_printer_t* printer, void* data) {
  AppConfig& config = *static_cast<AppConfig*>(data);
  if (!config.network) papplPrinterSetDNSSDName(printer, nullptr);
  // One job at a time, each taken when the one before has ended (clients
  // are told server-error-busy and send again). PAPPL 1.3 starts a job's
  // thread before it marks the job as processing: two jobs accepted at once
  // could both start, on one device, and a job could start twice.
  papplPrinterSetMaxActiveJobs(printer, 1);
  add_printer_page(printer, config);
}

}  // namespace

pappl_system_t* create_app_system(AppConfig& config) {
  pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                             PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY |
                             PAPPL_SOPTIONS_NO_TLS;
  if (config.network) options |= PAPPL_SOPTIONS_DNSSD_HOST;
  pappl_system_t* system = papplSystemCreate(
      options, "FORMPRNT", config.port, "_print,_universal",
      config.spool.empty() ? nullptr : config.spool.c_str(),
      config.log_file.empty() ? nullptr : config.log_file.c_str(), config.log_level, nullptr, false);
  if (!system) return nullptr;
  if (!papplSystemAddListeners(system, config.network ? nullptr : "localhost")) {
    papplSystemDelete(system);
    return nullptr;
  }
  if (!config.network) {
    // Printer URIs then name the host that clients on this machine reach.
    papplSystemSetHostName(system, "localhost");
    // Nothing on loopback is for other machines to find: no DNS-SD, so a
    // machine without avahi-daemon logs one line about it, not one a printer.
    papplSystemSetDNSSDName(system, nullptr);
    papplLog(system, PAPPL_LOGLEVEL_INFO, "Listening on loopback only, port %d.", config.port);
  } else {
    papplLog(system, PAPPL_LOGLEVEL_INFO,
             "Listening on every address, port %d: printers are advertised with DNS-SD where "
             "avahi-daemon runs.",
             config.port);
  }
  papplSystemSetFooterHTML(system, footer_html);
  pappl_version_t version{};
  std::strncpy(version.name, "formprnt-printer-app", sizeof(version.name) - 1);
  std::strncpy(version.sversion, FORMPRNT_APP_VERSION, sizeof(version.sversion) - 1);
  papplSystemSetVersions(system, 1, &version);
  papplSystemSetPrinterDrivers(system, 2, app_drivers, nullptr, printer_made, app_driver_callback,
                               &config);
  add_app_filters(system, config);
  papplSystemSetMIMECallback(system, type_document, nullptr);
  add_app_device_schemes();
  return system;
}
