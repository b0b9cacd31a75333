// The print run: M sets the printer mode, P sets it and prints every file of
// the list, from the summary line to the final message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout/print_settings.h"
#include "files/file_list.h"
#include "layout/page_geometry.h"
#include "platform/console.h"
#include "platform/environment.h"

struct PrintJob {
  const PrintSettings& settings;
  const PageGeometry& geometry;
  const std::vector<std::string>& setup;  // setup_sequences
  const std::string& title_format;        // page_title_format
  FileList& files;
};

// run_mode 1 (M) or 2 (P). Never returns: every path ends through end_run.
[[noreturn]] void print_run(int16_t run_mode, PrintJob& job, const Environment& env,
                            Console& console);
