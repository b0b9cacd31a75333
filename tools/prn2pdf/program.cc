// prn2pdf as a function: reads a page printer byte stream and draws the
// pages it would print, for the command and for the spooler filter alike.
#include "program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cairo_render.h"
#include "command_line.h"
#include "cp932_table.h"
#include "file_identity.h"
#include "font_loader.h"
#include "glyph_dump.h"
#include "page_model.h"

namespace {

struct Stream {
  std::string bytes;
  std::optional<FileIdentity> identity;  // the regular file it was read from
};

bool read_stream(const std::string& path, Stream& stream, std::string& error) {
  const bool standard_input = path.empty() || path == "-";
  std::FILE* file = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  stream.identity = identity_of_descriptor(fileno(file));
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) stream.bytes.append(buffer, got);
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

std::string summary(const PageModel& model, long sheets, long without_glyph,
                    const std::string& written) {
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
  if (without_glyph != 0) line += ", " + std::to_string(without_glyph) + " without a glyph";
  return line + (written.empty() ? ", nothing written" : " -> " + written) + "\n";
}

// A file being written: closed when it goes, and then removed unless it
// was kept, so that a failure (or running out of memory) half-way leaves
// nothing behind. Only a regular file is removed, never a device such as
// /dev/full; standard output is written but never closed.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file_ == nullptr || file_ == stdout) return;
    std::fclose(file_);
    if (removable_) std::remove(path_.c_str());
  }

  // Opens path ("-": standard output). Returns false with a message.
  bool open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
      file_ = stdout;
      return true;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat info;
    removable_ = fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode);
    return true;
  }
  std::FILE* file() const { return file_; }
  const std::string& shown_name() const {
    static const std::string standard_output = "standard output";
    return file_ == stdout ? standard_output : path_;
  }
  // Closes the file and keeps it; false when the last bytes did not go out.
  bool keep() {
    if (file_ == stdout) return std::fflush(stdout) == 0 && !std::ferror(stdout);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed && removable_) std::remove(path_.c_str());
    return closed;
  }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  bool removable_ = false;  // a regular file: what a failure left of it goes
};

bool write_pdf(const PageModel& model, LoadedFont& font, const RenderOptions& options,
               const std::string& path, std::string& error) {
  OutputFile out;
  if (!out.open(path, error)) return false;
  std::string problem;
  const bool ok = render_pdf(model, font, options, out.file(), problem) && out.keep();
  if (!ok) error = "cannot write " + out.shown_name() + (problem.empty() ? "" : ": " + problem);
  return ok;
}

bool write_pngs(const PageModel& model, LoadedFont& font, const RenderOptions& options,
                const CommandLine& line, std::string& error) {
  long sheet = 0;
  for (const Page& page : model.pages) {
    // The copies of a page are the same image: drawn once, written to each.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(nullptr,
                                                                             cairo_surface_destroy);
    for (int copy = 0; copy < sheets_of(page, options); ++copy) {
      OutputFile out;
      if (!out.open(png_file_name(line.png_pattern, ++sheet), error)) return false;
      std::string problem;
      if (image == nullptr) image.reset(render_page_image(page, font, options, line.dpi));
      bool ok = image != nullptr;
      if (!ok) {
        problem = "page too large for an image at this resolution";
      } else {
        ok = write_page_png(image.get(), out.file(), problem) && out.keep();
      }
      if (!ok) {
        error = "cannot write " + out.shown_name() + (problem.empty() ? "" : ": " + problem);
        return false;
      }
    }
  }
  return true;
}

// What keeps the outputs apart from the stream and from each other: the
// PDF (unless it goes to standard output, which is checked as a file too)
// and every PNG file the pattern gives for the sheets. Returns the problem,
// or an empty string.
std::string output_conflict(const std::optional<FileIdentity>& stream, const std::string& pdf_path,
                            const std::string& png_pattern, long sheets) {
  const std::string being_read = ": it is the stream being read";
  std::optional<OutputName> pdf;
  if (pdf_path == "-") {
    if (stream && identity_of_descriptor(fileno(stdout)) == stream) {
      return "cannot write standard output" + being_read;
    }
  } else if (!pdf_path.empty()) {
    pdf = output_name(pdf_path);
    if (stream && pdf->identity == stream) return "cannot write " + pdf_path + being_read;
  }
  if (png_pattern.empty()) return "";
  const long names = png_pattern_has_number(png_pattern) ? sheets : 1;
  for (long sheet = 1; sheet <= names; ++sheet) {
    const std::string path = png_file_name(png_pattern, sheet);
    const OutputName png = output_name(path);
    if (stream && png.identity == stream) return "cannot write " + path + being_read;
    if (pdf && same_output(*pdf, png)) {
      return "cannot write " + path + ": it is both the PDF and a PNG page";
    }
  }
  return "";
}

int fail(const ProgramMessages& messages, const std::string& message) {
  std::fprintf(messages.file, "%s%s\n", messages.error_prefix.c_str(), message.c_str());
  return 1;
}

int run(const std::vector<std::string>& args, const ProgramMessages& messages) {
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
  Stream stream;
  if (!read_stream(line.stream_path, stream, error)) return fail(messages, error);
  const PageModel model = build_page_model(stream.bytes, table);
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
  if (sheets > 0) {
    const std::string conflict =
        output_conflict(stream.identity, pdf_path, line.png_pattern, sheets);
    if (!conflict.empty()) return fail(messages, conflict);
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
  long without_glyph = 0;
  for (const Page& page : model.pages)
    without_glyph += characters_without_glyph(page, font, options);
  const std::string line_out = summary(model, sheets, without_glyph, written);
  // The summary goes where the PDF does not; a summary that cannot be
  // written fails the run.
  if (pdf_path == "-") {
    std::fprintf(messages.file, "%s%s", messages.summary_prefix.c_str(), line_out.c_str());
    return std::fflush(messages.file) == 0 && !std::ferror(messages.file) ? 0 : 1;
  }
  std::fputs(line_out.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(messages, "cannot write standard output");
  }
  return 0;
}

}  // namespace

int run_prn2pdf(const std::vector<std::string>& args, const ProgramMessages& messages) {
  // Everything the run allocated is let go on the way out, and the files it
  // was writing are removed.
  try {
    return run(args, messages);
  } catch (const std::bad_alloc&) {
    return fail(messages, "out of memory");
  }
}
