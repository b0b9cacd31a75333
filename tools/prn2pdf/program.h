// The whole prn2pdf command as a function, so the spooler filter runs the
// same conversion. The PDF, the help, the version and --glyphs go to
// standard output; errors, and the summary line when the PDF itself goes to
// standard output, go to the message file with the given prefixes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ProgramMessages {
  std::FILE* file = stderr;
  std::string error_prefix = "prn2pdf: ";
  std::string summary_prefix;
  // Where the summary line goes when the PDF goes to a file (or only PNG
  // files are written); the printer application keeps it for itself.
  std::FILE* summary_file = stdout;
};

// args without the program name; returns the exit status.
int run_prn2pdf(const std::vector<std::string>& args, const ProgramMessages& messages);
