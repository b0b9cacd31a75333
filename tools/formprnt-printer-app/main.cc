// formprnt-printer-app: the entry point. "run" is the foreground mode whose
// port, spool and state folder are all given on the command line (the tests
// use it, and so can anyone who wants one instance of their own); every
// other command is PAPPL's own (server, add, printers, submit, ...).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "printer_app.h"

namespace {

// Goes to stderr with exit status 1 after a bad command line, and to stdout when PAPPL asks for it
// through show_usage.
constexpr const char* usage_text =
    "Usage: formprnt-printer-app run --port=N --spool=DIR --state=DIR [--network] [--log=FILE]\n"
    "                                [--log-level=LEVEL] [--pdf-printer=NAME=URI]\n"
    "                                [--page-printer=NAME=URI]\n"
    "       formprnt-printer-app server [-o server-port=N] [-o listen=network]\n"
    "       formprnt-printer-app add|delete|printers|submit|jobs|... (see the man page)\n";

// Any other name, "info" as well as a misspelt one, gives the info level and no error.
pappl_loglevel_t log_level_of(const std::string& name) {
  if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (name == "warn") return PAPPL_LOGLEVEL_WARN;
  if (name == "error") return PAPPL_LOGLEVEL_ERROR;
  return PAPPL_LOGLEVEL_INFO;
}

// Matches name=value only. The test for '=' right after the name keeps "--log" from taking
// "--log-level=debug", where a '-' stands in that place. "--log=" matches with an empty value;
// without a match, value is left alone.
bool option_value(std::string_view arg, std::string_view name, std::string& value) {
  if (arg.substr(0, name.size()) != name || arg.size() == name.size() || arg[name.size()] != '=') {
    return false;
  }
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

struct PrinterToAdd {
  const char* driver;
  std::string name;
  std::string uri;
};

bool split_printer(const std::string& text, const char* driver, std::vector<PrinterToAdd>& printers) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
  printers.push_back({driver, text.substr(0, equals), text.substr(equals + 1)});
  return true;
}

// Returns the exit status: 1 for bad arguments or when no system could be made, 0 after the server
// has ended. A printer that cannot be added is only reported, and the server still starts.
int run_foreground(int argc, char** argv, AppConfig& config) {
  std::string state_folder;
  std::vector<PrinterToAdd> printers;
  // Starts at 2, behind the program name and "run".
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (option_value(arg, "--port", value)) {
      config.port = std::atoi(value.c_str());
    } else if (option_value(arg, "--spool", value)) {
      config.spool = value;
    } else if (option_value(arg, "--state", value)) {
      state_folder = value;
    } else if (option_value(arg, "--log", value)) {
      config.log_file = value;
    } else if (option_value(arg, "--log-level", value)) {
      config.log_level = log_level_of(value);
    } else if (arg == "--network") {
      config.network = true;
    } else if (option_value(arg, "--pdf-printer", value) &&
               split_printer(value, pdf_driver_name, printers)) {
    } else if (option_value(arg, "--page-printer", value) &&
               split_printer(value, page_printer_driver_name, printers)) {
    } else {
      std::fprintf(stderr, "formprnt-printer-app: unknown argument %s\n%s", argv[i], usage_text);
      return 1;
    }
  }
  // atoi gives 0 for text that is no number, so "--port=abc" is caught here together with a
  // missing port.
  if (config.port <= 0 || config.port > 65535 || config.spool.empty() || state_folder.empty()) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  // PAPPL takes "-" as standard error, which suits a foreground run.
  if (config.log_file.empty()) config.log_file = "-";
  mkdir(config.spool.c_str(), 0700);
  mkdir(state_folder.c_str(), 0700);
  pappl_system_t* system = create_app_system(config);
  if (!system) {
    std::fprintf(stderr, "formprnt-printer-app: cannot listen on port %d\n", config.port);
    return 1;
  }
  // The state file outlives the object, as PAPPL keeps the pointer.
  static std::string state_file;
  state_file = state_folder + "/formprnt-printer-app.state";
  // The saved state is loaded before the printers of the command line are added, so that the
  // search below can find those from an earlier run.
  papplSystemLoadState(system, state_file.c_str());
  papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                             state_file.data());
  // A printer is skipped when its URI or its name is already taken. A second run on the same state
  // folder thus makes no duplicates, but a new URI under an old name is not applied either.
  for (const PrinterToAdd& printer : printers) {
    if (papplSystemFindPrinter(system, nullptr, 0, printer.uri.c_str()) ||
        papplSystemFindPrinter(system, ("/ipp/print/" + printer.name).c_str(), 0, nullptr)) {
      continue;
    }
    if (!papplPrinterCreate(system, 0, printer.name.c_str(), printer.driver, nullptr,
                            printer.uri.c_str())) {
      std::fprintf(stderr, "formprnt-printer-app: cannot add printer %s on %s\n",
                   printer.name.c_str(), printer.uri.c_str());
    }
  }
  // Blocks until the system shuts down; only then may it be deleted.
  papplSystemRun(system);
  papplSystemDelete(system);
  return 0;
}

// papplMainloop's system: the -o options of "server".
pappl_system_t* make_server_system(int num_options, cups_option_t* options, void* data) {
  AppConfig& config = *static_cast<AppConfig*>(data);
  if (const char* port = cupsGetOption("server-port", num_options, options)) config.port = std::atoi(port);
  if (const char* listen = cupsGetOption("listen", num_options, options)) {
    config.network = std::strcmp(listen, "network") == 0;
  }
  if (const char* spool = cupsGetOption("spool-directory", num_options, options)) config.spool = spool;
  if (const char* log = cupsGetOption("log-file", num_options, options)) config.log_file = log;
  if (const char* level = cupsGetOption("log-level", num_options, options)) {
    config.log_level = log_level_of(level);
  }
  return create_app_system(config);
}

void show_usage(void*) { std::fputs(usage_text, stdout); }

}  // namespace

// The formprnt to run is settled before the mode is chosen, so "run" and PAPPL's commands use the
// same one: the environment variable if not empty, then the one beside this program, then the
// fixed path.
int main(int argc, char** argv) {
  AppConfig config;
  if (const char* formprnt = std::getenv("FORMPRNT_APP_FORMPRNT"); formprnt && *formprnt) {
    config.formprnt = formprnt;
  } else {
    config.formprnt = formprnt_beside_program();
  }
  if (config.formprnt.empty()) config.formprnt = "/usr/bin/formprnt";
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return run_foreground(argc, argv, config);
  // The 2 is the number of entries PAPPL reads from app_drivers and must keep step with that
  // array. config is passed by address to the callbacks and stays alive in main for the whole
  // loop.
  return papplMainloop(argc, argv, FORMPRNT_APP_VERSION, nullptr, 2, app_drivers, nullptr,
                       app_driver_callback, nullptr, nullptr, make_server_system, show_usage,
                       &config);
}
