// The print run: M sets the printer mode, P sets it and prints every file of
// the list, from the summary line to the final message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/file_list.h"
#include "layout/control_sequences.h"
#include "layout/page_geometry.h"
#include "layout/print_settings.h"
#include "platform/console.h"
#include "platform/environment.h"

struct PrintJob {
  const PrintSettings& settings;
  const PageGeometry& geometry;
  const std::vector<std::string>& setup;  // setup_sequences
  PageTitleFormat title_format;
  FileList& files;
};

// function is Function::mode_set (M) or Function::print (P). Returns the
// run's exit status: 1 for a spacing warning, a layout with no room, a
// printer that cannot be opened, a page image that cannot be allocated, a
// file that cannot be opened or a printer write error; 0 otherwise.
int print_run(Function function, PrintJob& job, const Environment& env, Console& console);
