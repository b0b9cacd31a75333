// prn2pdf as a function: reads a page printer byte stream and draws the
// pages it would print, for the command and for the spooler filter alike.
// The stream is read once, page by page, into the outputs. When the PNG
// files or --pages must be known before anything is written (a file name
// that would overwrite the stream, a page past the end), a first reading
// counts the pages; a stream that cannot be read twice is copied to a
// temporary file for it.
#include "program.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"
#include "cp932_table.h"
#include "file_identity.h"
#include "font_loader.h"
#include "glyph_dump.h"
#include "output_file.h"
#include "page_model.h"
#include "pdf_document.h"
#include "png_output.h"
#include "png_pattern.h"
#include "stream_file.h"

namespace {

std::string plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Sheets are numbered through the whole printout, as the printer would
// count them: the PNG file of a sheet is named by that number, whichever
// pages are drawn.
struct SheetCount {
  long pages = 0;       // pages drawn
  long sheets = 0;      // sheets drawn
  long last_sheet = 0;  // number of the last sheet, drawn or not
};

// The first reading: how many pages the stream holds, and whether any
// PNG file of a drawn sheet would overwrite the stream or the PDF.
class CountingSink : public PageSink {
 public:
  CountingSink(const CommandLine& line, const RenderOptions& options, const FilesRead& read,
               const std::optional<OutputName>& pdf)
      : line_(line), options_(options), read_(read), pdf_(pdf) {}
  bool wants(long) override { return false; }
  void take(Page& page) override {
    const bool drawn = line_.pages.contains(page.number);
    if (drawn) ++count.pages;
    for (int copy = 0; copy < sheets_of(page, options_); ++copy) {
      ++count.last_sheet;
      if (!drawn) continue;
      ++count.sheets;
      if (!line_.png_pattern.empty() && conflict.empty() &&
          (count.sheets == 1 || png_pattern_has_number(line_.png_pattern))) {
        check_png(png_file_name(line_.png_pattern, count.last_sheet));
      }
    }
  }

  SheetCount count;
  std::string conflict;  // the first output that would overwrite another file

 private:
  void check_png(const std::string& path) {
    const std::string reason = read_.conflict(identity_of_path(path));
    if (!reason.empty()) {
      conflict = "cannot write " + path + reason;
    } else if (names_descriptor(path, STDOUT_FILENO)) {
      conflict = "cannot write " + path + ": it is standard output, and PNG files need a name each";
    } else if (pdf_ && same_output(*pdf_, output_name(path))) {
      conflict = "cannot write " + path + ": it is both the PDF and a PNG page";
    }
  }

  const CommandLine& line_;
  const RenderOptions& options_;
  const FilesRead& read_;
  const std::optional<OutputName>& pdf_;
};

// The reading that draws: each page asked for goes to the outputs as it is
// ejected.
class DrawingSink : public PageSink {
 public:
  DrawingSink(const CommandLine& line, const RenderOptions& options, const LoadedFont* font,
              StreamFile& stream)
      : line_(line), options_(options), font_(font), stream_(stream) {}

  std::string pdf_path;  // "" for none
  std::unique_ptr<PngOutput> png;
  bool glyphs = false;
  std::string glyph_text;  // --glyphs, written out in pieces

  SheetCount count;
  long without_glyph = 0;
  std::string error;  // set once an output failed; the reading then stops

  bool wants(long number) override { return line_.pages.contains(number); }
  void take(Page& page) override {
    const int sheets = sheets_of(page, options_);
    const long first_sheet = count.last_sheet + 1;
    count.last_sheet += sheets;
    if (!error.empty() || !line_.pages.contains(page.number)) return;
    ++count.pages;
    count.sheets += sheets;
    if (glyphs) {
      append_glyph_dump(page, glyph_text);
      if (glyph_text.size() >= 64 * 1024) write_glyphs();
      return;
    }
    without_glyph += characters_without_glyph(page, *font_, options_);
    if (!pdf_path.empty() && !add_to_pdf(page)) return fail();
    if (png != nullptr) {
      std::vector<std::string> paths;
      for (long sheet = first_sheet; sheet < first_sheet + sheets; ++sheet) {
        paths.push_back(png_file_name(line_.png_pattern, sheet));
      }
      if (!png->add(page, std::move(paths), error)) return fail();
    }
  }

  bool write_glyphs() {
    const bool ok =
        std::fwrite(glyph_text.data(), 1, glyph_text.size(), stdout) == glyph_text.size();
    glyph_text.clear();
    if (!ok && error.empty()) {
      error = "cannot write standard output";
      fail();
    }
    return ok;
  }

  // Ends the PDF and puts it in place: false with the message in error.
  bool finish_pdf() {
    if (pdf_ == nullptr) return true;
    std::string problem;
    if (pdf_->finish(problem) && pdf_file_.keep(problem)) return true;
    if (problem.empty()) problem = pdf_file_.write_error();
    error = "cannot write " + pdf_file_.shown_name() + ": " + problem;
    return false;
  }

 private:
  bool add_to_pdf(const Page& page) {
    if (pdf_ == nullptr) {
      // The PDF begins with its first page: a stream without one writes none.
      if (pdf_path == "-" && isatty(STDOUT_FILENO)) {
        error = "standard output is a terminal; give -o FILE for the PDF";
        return false;
      }
      if (!pdf_file_.open(pdf_path, error)) return false;
      pdf_ = std::make_unique<PdfDocument>(pdf_file_, *font_, options_);
    }
    if (!pdf_->add(page)) {
      error = "cannot write " + pdf_file_.shown_name() + ": " + pdf_file_.write_error();
      return false;
    }
    return true;
  }
  void fail() { stream_.stop(); }

  const CommandLine& line_;
  const RenderOptions& options_;
  const LoadedFont* font_;
  StreamFile& stream_;
  OutputFile pdf_file_;  // declared before the document, so it goes after it
  std::unique_ptr<PdfDocument> pdf_;
};

std::string summary(const CommandLine& line, const SheetCount& count,
                    const StreamCounters& counters, long without_glyph,
                    const std::string& written) {
  std::string text = line.pages.ranges.empty() ? plural(count.pages, "page", "pages")
                                               : std::to_string(count.pages) + " of " +
                                                     plural(counters.pages, "page", "pages");
  if (count.sheets != count.pages) {
    text += " (" + plural(count.sheets, "sheet", "sheets") + " with copies)";
  }
  if (counters.outside_area != 0) {
    text +=
        ", " + plural(counters.outside_area, "character", "characters") + " outside the print area";
  }
  if (counters.automatic_page_ends != 0) {
    text +=
        ", " + plural(counters.automatic_page_ends, "automatic page end", "automatic page ends");
  }
  if (counters.unknown_sequences != 0) {
    text += ", " + plural(counters.unknown_sequences, "unknown sequence", "unknown sequences");
  }
  if (counters.overprinted != 0) {
    text += ", " + plural(counters.overprinted, "character", "characters") +
            " printed over an equal one";
  }
  if (counters.cut_tab_stop_lists != 0) {
    text += ", " + plural(counters.cut_tab_stop_lists, "tab stop list", "tab stop lists") +
            " cut at the sheet's edge";
  }
  if (without_glyph != 0) text += ", " + std::to_string(without_glyph) + " without a glyph";
  return text + (written.empty() ? ", nothing written" : " -> " + written) + "\n";
}

// The processors this process may run on.
int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

int fail(const ProgramMessages& messages, const std::string& message) {
  std::fprintf(messages.file, "%s%s\n", messages.error_prefix.c_str(), message.c_str());
  return 1;
}

// What one run works with, made step by step.
struct Run {
  Run(const CommandLine& command_line, const ProgramMessages& run_messages)
      : line(command_line), messages(run_messages) {}
  const CommandLine& line;
  const ProgramMessages& messages;
  LoadedFont font;
  std::string font_error;
  std::future<bool> font_opened;
  Cp932Table table;
  StreamFile stream;
  RenderOptions options;
  std::string pdf_path;     // "" for none, "-" for standard output
  std::string png_pattern;  // "" for none
  std::optional<OutputName> pdf;
  FilesRead read;  // what no output may be written over
};

// The font is looked up and opened (fontconfig's set-up, FreeType, the
// glyph table: some ten milliseconds) on a thread of its own while the
// code table is made and the pages are counted; its error, if any, comes
// where it would come if it were opened after them.
void start_opening_font(Run& run) {
  if (run.line.glyphs) return;
  const auto open_font = [&run] {
    return run.font.open(run.line.font_family.empty() ? default_font_family : run.line.font_family,
                         run.line.font_file, run.font_error);
  };
  try {
    run.font_opened = std::async(std::launch::async, open_font);
  } catch (const std::system_error&) {  // no thread to be had: opened when it is needed
    run.font_opened = std::async(std::launch::deferred, open_font);
  }
}

// Whether the PDF would be written over the stream or the font file:
// "" or the problem.
std::string check_pdf(Run& run) {
  if (run.pdf_path == "-") {
    const std::string reason = run.read.conflict(identity_of_descriptor(STDOUT_FILENO));
    return reason.empty() ? "" : "cannot write standard output" + reason;
  }
  if (run.pdf_path.empty()) return "";
  run.pdf = output_name(run.pdf_path);
  const std::string reason = run.read.conflict(run.pdf->identity);
  return reason.empty() ? "" : "cannot write " + run.pdf_path + reason;
}

// Which outputs the run writes. Nothing is written over the stream or the
// font file: the PDF is checked here, the PNG files when the pages are
// counted (and, for a font found by its family, as each is written).
// Returns "" or the problem.
std::string choose_outputs(Run& run) {
  const CommandLine& line = run.line;
  run.options.plain_box = line.plain_box;
  run.options.copies = line.copies;
  run.options.mono = line.mono;
  run.pdf_path = line.glyphs ? "" : line.output_path;
  if (!line.glyphs && run.pdf_path.empty() && line.png_pattern.empty()) {
    run.pdf_path = run.stream.standard_input() ? "-" : line.stream_path + ".pdf";
  }
  run.png_pattern = line.glyphs ? "" : line.png_pattern;
  // A name of standard output (/dev/stdout, a file it was sent to) is
  // standard output: the summary line goes to standard error then.
  if (!run.pdf_path.empty() && run.pdf_path != "-" &&
      names_descriptor(run.pdf_path, STDOUT_FILENO)) {
    run.pdf_path.assign(1, '-');  // (GCC 12 warns of a false overlap for = "-")
  }
  run.read.stream = run.stream.identity();
  if (!line.font_file.empty()) run.read.font = identity_of_path(line.font_file);
  return check_pdf(run);
}

// The first reading, when the PNG files or --pages must be known before
// anything is written. Returns "" or the problem.
std::string count_pages(Run& run) {
  const CommandLine& line = run.line;
  if (run.png_pattern.empty() && line.pages.ranges.empty()) return "";
  std::string error;
  if (!run.stream.make_rereadable(error)) return error;
  CountingSink counting(line, run.options, run.read, run.pdf);
  const StreamCounters counted = print_stream(run.stream.reader(), run.table, counting);
  if (run.stream.failed(error)) return error;
  if (line.pages.highest() > counted.pages) {
    return "--pages asks for page " + std::to_string(line.pages.highest()) + " of a stream of " +
           plural(counted.pages, "page", "pages");
  }
  if (!run.png_pattern.empty() && counting.count.sheets > 1 &&
      !png_pattern_has_number(run.png_pattern)) {
    return "the PNG pattern '" + run.png_pattern + "' needs a %d for " +
           std::to_string(counting.count.sheets) + " pages";
  }
  if (!counting.conflict.empty()) return counting.conflict;
  run.stream.rewind(error);
  return error;
}

// The reading that draws, into drawing. Returns "" or the problem.
std::string draw_pages(Run& run, DrawingSink& drawing, StreamCounters& counters) {
  drawing.glyphs = run.line.glyphs;
  drawing.pdf_path = run.pdf_path;
  std::string error;
  if (!run.png_pattern.empty()) {
    // More threads than processors draw no faster, and each takes memory.
    const int jobs = run.line.jobs != 0 ? std::min(run.line.jobs, processors()) : processors();
    drawing.png = std::make_unique<PngOutput>(jobs, run.font, run.options, run.line.dpi, run.read);
    if (!drawing.png->start(error)) return error;
  }
  counters = print_stream(run.stream.reader(), run.table, drawing);
  if (!drawing.error.empty()) return drawing.error;
  if (drawing.png != nullptr && !drawing.png->finish(error)) return error;
  if (run.stream.failed(error)) return error;
  if (run.line.glyphs) {
    drawing.glyph_text += glyph_dump_counters(counters);
    if (!drawing.write_glyphs() || std::fflush(stdout) != 0) return "cannot write standard output";
    return "";
  }
  if (!drawing.finish_pdf()) return drawing.error;
  return "";
}

// The summary line goes where the PDF does not; a summary that cannot be
// written fails the run.
int report(const Run& run, const DrawingSink& drawing, const StreamCounters& counters) {
  std::string written;
  if (drawing.count.sheets > 0) {
    if (!run.pdf_path.empty()) written = run.pdf_path == "-" ? "standard output" : run.pdf_path;
    if (!run.png_pattern.empty()) written += (written.empty() ? "" : " and ") + run.png_pattern;
  }
  const std::string text =
      summary(run.line, drawing.count, counters, drawing.without_glyph, written);
  if (run.pdf_path == "-") {
    std::fprintf(run.messages.file, "%s%s", run.messages.summary_prefix.c_str(), text.c_str());
    return std::fflush(run.messages.file) == 0 && !std::ferror(run.messages.file) ? 0 : 1;
  }
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(run.messages, "cannot write standard output");
  }
  return 0;
}

int convert(const CommandLine& line, const ProgramMessages& messages) {
  Run run(line, messages);
  start_opening_font(run);
  std::string error;
  if (!load_cp932_table(run.table, error)) return fail(messages, error);
  if (!run.stream.open(line.stream_path, error)) return fail(messages, error);
  error = choose_outputs(run);
  if (error.empty()) error = count_pages(run);
  if (!error.empty()) return fail(messages, error);
  if (run.font_opened.valid() && !run.font_opened.get()) return fail(messages, run.font_error);
  if (!run.read.font && !line.glyphs) {
    // The file of a font found by its family is known only now.
    run.read.font = identity_of_path(run.font.file());
    error = check_pdf(run);
    if (!error.empty()) return fail(messages, error);
  }
  DrawingSink drawing(line, run.options, &run.font, run.stream);
  StreamCounters counters;
  error = draw_pages(run, drawing, counters);
  if (!error.empty()) return fail(messages, error);
  return line.glyphs ? 0 : report(run, drawing, counters);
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
  // Everything the run allocated is let go on the way out, and the files it
  // was writing are removed.
  try {
    return convert(line, messages);
  } catch (const std::bad_alloc&) {
    return fail(messages, "out of memory");
  }
}
