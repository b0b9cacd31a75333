// prn2pdf as a function: reads a page printer byte stream and draws the
// pages it would print, for the command and for the spooler filter alike.
#include "program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cairo_render.h"
#include "command_line.h"
#include "cp932_table.h"
#include "font_loader.h"
#include "glyph_dump.h"
#include "page_model.h"

namespace {

bool read_stream(const std::string& path, std::string& bytes, std::string& error) {
  const bool standard_input = path.empty() || path == "-";
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int read_errno = errno;
  if (!standard_input) std::fclose(file);
  if (failed) {
    error = "cannot read " + (standard_input ? std::string("standard input") : path) + ": " +
            std::strerror(read_errno);
    return false;
  }
  return true;
}

std::string plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string summary(const PageModel& model, long sheets, const std::string& written) {
  const long pages = static_cast<long>(model.pages.size());
  std::string line = plural(pages, "page", "pages");
  if (sheets != pages) line += " (" + plural(sheets, "sheet", "sheets") + " with copies)";
  if (model.outside_area != 0) {
    line +=
        ", " + plural(model.outside_area, "character", "characters") + " outside the print area";
  }
  if (model.automatic_page_ends != 0) {
    line += ", " + plural(model.automatic_page_ends, "automatic page end", "automatic page ends");
  }
  if (model.unknown_sequences != 0) {
    line += ", " + plural(model.unknown_sequences, "unknown sequence", "unknown sequences");
  }
  return line + (written.empty() ? ", nothing written" : " -> " + written) + "\n";
}

// Removes what a failed write left behind, if it was a file of our own.
void remove_partial(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}

bool write_pdf(const PageModel& model, LoadedFont& font, const RenderOptions& options,
               const std::string& path, std::string& error) {
  const bool standard_output = path == "-";
  if (standard_output && isatty(STDOUT_FILENO)) {
    error = "standard output is a terminal; give -o FILE for the PDF";
    return false;
  }
  std::FILE* out = standard_output ? stdout : std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string problem;
  bool ok = render_pdf(model, font, options, out, problem);
  if (!standard_output && std::fclose(out) != 0) ok = false;
  if (!ok) {
    error = "cannot write " + (standard_output ? std::string("standard output") : path) +
            (problem.empty() ? "" : ": " + problem);
    if (!standard_output) remove_partial(path);
  }
  return ok;
}

bool write_pngs(const PageModel& model, LoadedFont& font, const RenderOptions& options,
                const CommandLine& line, std::string& error) {
  long sheet = 0;
  for (const Page& page : model.pages) {
    // The copies of a page are the same image: drawn once, written to each.
    cairo_surface_t* image = nullptr;
    for (int copy = 0; copy < sheets_of(page, options); ++copy) {
      const std::string path = png_file_name(line.png_pattern, ++sheet);
      std::FILE* out = std::fopen(path.c_str(), "wb");
      if (out == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        if (image != nullptr) cairo_surface_destroy(image);
        return false;
      }
      std::string problem;
      if (image == nullptr) image = render_page_image(page, font, options, line.dpi);
      bool ok = image != nullptr;
      if (!ok) {
        problem = "page too large for an image at this resolution";
      } else {
        ok = write_page_png(image, out, problem);
      }
      if (std::fclose(out) != 0) ok = false;
      if (!ok) {
        error = "cannot write " + path + (problem.empty() ? "" : ": " + problem);
        remove_partial(path);
        if (image != nullptr) cairo_surface_destroy(image);
        return false;
      }
    }
    if (image != nullptr) cairo_surface_destroy(image);
  }
  return true;
}

int fail(const ProgramMessages& messages, const std::string& message) {
  std::fprintf(messages.file, "%s%s\n", messages.error_prefix.c_str(), message.c_str());
  return 1;
}

}  // namespace

int run_prn2pdf(const std::vector<std::string>& args, const ProgramMessages& messages) {
  CommandLine line;
  const std::string problem = parse_command_line(args, line);
  if (!problem.empty()) {
    std::fprintf(messages.file, "%s%s\nTry 'prn2pdf --help' for more information.\n",
                 messages.error_prefix.c_str(), problem.c_str());
    return 1;
  }
  if (line.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (line.version) {
    std::fputs("prn2pdf (formprnt) " PRN2PDF_VERSION "\n", stdout);
    return 0;
  }

  std::string error;
  Cp932Table table;
  if (!load_cp932_table(table, error)) return fail(messages, error);
  std::string stream;
  if (!read_stream(line.stream_path, stream, error)) return fail(messages, error);
  const PageModel model = build_page_model(stream, table);
  if (line.glyphs) {
    std::fputs(glyph_dump(model).c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : fail(messages, "cannot write standard output");
  }

  RenderOptions options;
  options.plain_box = line.plain_box;
  options.copies = line.copies;
  long sheets = 0;
  for (const Page& page : model.pages) sheets += sheets_of(page, options);
  if (!line.png_pattern.empty() && sheets > 1 && !png_pattern_has_number(line.png_pattern)) {
    return fail(messages, "the PNG pattern '" + line.png_pattern + "' needs a %d for " +
                              std::to_string(sheets) + " pages");
  }
  std::string pdf_path = line.output_path;
  if (pdf_path.empty() && line.png_pattern.empty()) {
    const bool standard_input = line.stream_path.empty() || line.stream_path == "-";
    pdf_path = standard_input ? "-" : line.stream_path + ".pdf";
  }

  LoadedFont font;
  if (!font.open(line.font_family.empty() ? default_font_family : line.font_family, line.font_file,
                 error)) {
    return fail(messages, error);
  }
  std::string written;
  if (sheets > 0 && !pdf_path.empty()) {
    if (!write_pdf(model, font, options, pdf_path, error)) return fail(messages, error);
    written = pdf_path == "-" ? "standard output" : pdf_path;
  }
  if (sheets > 0 && !line.png_pattern.empty()) {
    if (!write_pngs(model, font, options, line, error)) return fail(messages, error);
    written += (written.empty() ? "" : " and ") + line.png_pattern;
  }
  const std::string line_out = summary(model, sheets, written);
  if (pdf_path == "-") {
    std::fprintf(messages.file, "%s%s", messages.summary_prefix.c_str(), line_out.c_str());
  } else {
    std::fputs(line_out.c_str(), stdout);
  }
  return 0;
}
