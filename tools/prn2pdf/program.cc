// prn2pdf as a function: reads a page printer byte stream and draws the
// pages it would print, for the command and for the spooler filter alike.
// The stream is read once, page by page, into the outputs. When the PNG
// files or --pages must be known before anything is written (a file name
// that would overwrite the stream, a page past the end), a first reading
// counts the pages; a stream that cannot be read twice is copied to a
// temporary file for it.
#include "program.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "cairo_render.h"
#include "command_line.h"
#include "cp932_table.h"
#include "file_identity.h"
#include "font_loader.h"
#include "glyph_dump.h"
#include "output_file.h"
#include "page_model.h"
#include "png_output.h"

namespace {

// The stream: a file, or standard input.
class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile() {
    if (spool_ != nullptr) {
      std::fclose(spool_);  // fd_ is its descriptor
    } else if (fd_ >= 0 && fd_ != STDIN_FILENO) {
      close(fd_);
    }
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  bool open(const std::string& path, std::string& error) {
    standard_input_ = path.empty() || path == "-";
    name_ = standard_input_ ? "standard input" : path;
    fd_ = standard_input_ ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat info;
    if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
      error = "cannot read " + path + ": " + std::strerror(EISDIR);
      return false;
    }
    identity_ = identity_of_descriptor(fd_);
    start_ = lseek(fd_, 0, SEEK_CUR);
    return true;
  }
  bool standard_input() const { return standard_input_; }
  const std::optional<FileIdentity>& identity() const { return identity_; }

  // Makes the stream readable twice: one that cannot seek (a pipe) is
  // copied to an unnamed temporary file, which is read instead.
  bool make_rereadable(std::string& error) {
    if (start_ >= 0) return true;
    spool_ = std::tmpfile();
    if (spool_ == nullptr) {
      error = std::string("cannot make a temporary file for the stream: ") + std::strerror(errno);
      return false;
    }
    std::vector<char> buffer(64 * 1024);
    std::size_t got;
    while ((got = read_some(buffer.data(), buffer.size())) > 0) {
      if (std::fwrite(buffer.data(), 1, got, spool_) != got) {
        error = std::string("cannot copy the stream to a temporary file: ") + std::strerror(errno);
        return false;
      }
    }
    if (failed(error)) return false;
    if (std::fflush(spool_) != 0) {
      error = std::string("cannot copy the stream to a temporary file: ") + std::strerror(errno);
      return false;
    }
    if (fd_ != STDIN_FILENO) close(fd_);
    fd_ = fileno(spool_);
    start_ = 0;
    return rewind(error);
  }
  // Back to where the stream began (after make_rereadable).
  bool rewind(std::string& error) {
    if (lseek(fd_, start_, SEEK_SET) < 0) {
      error = "cannot read " + name_ + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  // Reads like read(2), and notes a failure: 0 then. Nothing more is read
  // once stop() was called.
  std::size_t read_some(char* buffer, std::size_t size) {
    if (stopped_ || read_errno_ != 0) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) {
        read_errno_ = errno;
        return 0;
      }
    }
  }
  StreamRead reader() {
    return [this](char* buffer, std::size_t size) { return read_some(buffer, size); };
  }
  void stop() { stopped_ = true; }
  // Whether a read failed, with the message.
  bool failed(std::string& error) const {
    if (read_errno_ == 0) return false;
    error = "cannot read " + name_ + ": " + std::strerror(read_errno_);
    return true;
  }

 private:
  int fd_ = -1;
  bool standard_input_ = false;
  std::string name_;
  std::optional<FileIdentity> identity_;
  off_t start_ = -1;  // where the stream began; -1: it cannot seek
  std::FILE* spool_ = nullptr;
  bool stopped_ = false;
  int read_errno_ = 0;
};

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
  CountingSink(const CommandLine& line, const RenderOptions& options,
               const std::optional<FileIdentity>& stream, const std::optional<OutputName>& pdf)
      : line_(line), options_(options), stream_(stream), pdf_(pdf) {}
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
    if (stream_ && identity_of_path(path) == stream_) {
      conflict = "cannot write " + path + ": it is the stream being read";
    } else if (pdf_ && same_output(*pdf_, output_name(path))) {
      conflict = "cannot write " + path + ": it is both the PDF and a PNG page";
    }
  }

  const CommandLine& line_;
  const RenderOptions& options_;
  const std::optional<FileIdentity>& stream_;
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

  // Ends the PDF: false with the message in error.
  bool finish_pdf() {
    if (pdf_ == nullptr) return true;
    std::string problem;
    if (!pdf_->finish(problem) || !pdf_file_.keep()) {
      error = "cannot write " + pdf_file_.shown_name() + (problem.empty() ? "" : ": " + problem);
      return false;
    }
    return true;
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
      pdf_ = std::make_unique<PdfDocument>(pdf_file_.file(), *font_, options_);
    }
    if (!pdf_->add(page)) {
      std::string problem;
      pdf_->finish(problem);
      error = "cannot write " + pdf_file_.shown_name() + ": write failed";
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

  // The font is looked up and opened (fontconfig's set-up, FreeType, the
  // glyph table: some ten milliseconds) on a thread of its own while the
  // code table is made and the pages are counted; its error, if any, comes
  // where it would come if it were opened after them.
  LoadedFont font;
  std::string font_error;
  std::future<bool> font_opened;
  if (!line.glyphs) {
    const auto open_font = [&] {
      return font.open(line.font_family.empty() ? default_font_family : line.font_family,
                       line.font_file, font_error);
    };
    try {
      font_opened = std::async(std::launch::async, open_font);
    } catch (const std::system_error&) {  // no thread to be had: opened when it is needed
      font_opened = std::async(std::launch::deferred, open_font);
    }
  }

  std::string error;
  Cp932Table table;
  if (!load_cp932_table(table, error)) return fail(messages, error);
  StreamFile stream;
  if (!stream.open(line.stream_path, error)) return fail(messages, error);

  RenderOptions options;
  options.plain_box = line.plain_box;
  options.copies = line.copies;
  std::string pdf_path = line.glyphs ? "" : line.output_path;
  if (!line.glyphs && pdf_path.empty() && line.png_pattern.empty()) {
    pdf_path = stream.standard_input() ? "-" : line.stream_path + ".pdf";
  }
  const std::string png_pattern = line.glyphs ? "" : line.png_pattern;

  // Nothing is written over the stream: the PDF is checked here, the PNG
  // files when the pages are counted.
  std::optional<OutputName> pdf;
  const std::string being_read = ": it is the stream being read";
  if (pdf_path == "-") {
    if (stream.identity() && identity_of_descriptor(STDOUT_FILENO) == stream.identity()) {
      return fail(messages, "cannot write standard output" + being_read);
    }
  } else if (!pdf_path.empty()) {
    pdf = output_name(pdf_path);
    if (stream.identity() && pdf->identity == stream.identity()) {
      return fail(messages, "cannot write " + pdf_path + being_read);
    }
  }
  if (!png_pattern.empty() || !line.pages.ranges.empty()) {
    if (!stream.make_rereadable(error)) return fail(messages, error);
    CountingSink counting(line, options, stream.identity(), pdf);
    const StreamCounters counted = print_stream(stream.reader(), table, counting);
    if (stream.failed(error)) return fail(messages, error);
    if (line.pages.highest() > counted.pages) {
      return fail(messages, "--pages asks for page " + std::to_string(line.pages.highest()) +
                                " of a stream of " + plural(counted.pages, "page", "pages"));
    }
    if (!png_pattern.empty() && counting.count.sheets > 1 && !png_pattern_has_number(png_pattern)) {
      return fail(messages, "the PNG pattern '" + png_pattern + "' needs a %d for " +
                                std::to_string(counting.count.sheets) + " pages");
    }
    if (!counting.conflict.empty()) return fail(messages, counting.conflict);
    if (!stream.rewind(error)) return fail(messages, error);
  }

  if (font_opened.valid() && !font_opened.get()) return fail(messages, font_error);
  DrawingSink drawing(line, options, &font, stream);
  drawing.glyphs = line.glyphs;
  drawing.pdf_path = pdf_path;
  if (!png_pattern.empty()) {
    const int jobs = line.jobs != 0 ? line.jobs : processors();
    // Threads that allocate and free blocks of some hundred KB for every
    // page (its characters, its PNG) would map and unmap them each time,
    // and wait for one another on the process's memory map: blocks up to
    // 32 MiB come from the heap instead. (Not for the PDF alone: cairo's
    // tables for the whole document grow in steps that the heap would hold
    // twice at a time.)
    if (jobs > 1) mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    drawing.png = std::make_unique<PngOutput>(jobs, font, options, line.dpi);
    if (!drawing.png->start(error)) return fail(messages, error);
  }
  const StreamCounters counters = print_stream(stream.reader(), table, drawing);
  if (!drawing.error.empty()) return fail(messages, drawing.error);
  if (drawing.png != nullptr && !drawing.png->finish(error)) return fail(messages, error);
  if (stream.failed(error)) return fail(messages, error);
  if (line.glyphs) {
    drawing.glyph_text += glyph_dump_counters(counters);
    if (!drawing.write_glyphs() || std::fflush(stdout) != 0) {
      return fail(messages, "cannot write standard output");
    }
    return 0;
  }
  if (!drawing.finish_pdf()) return fail(messages, drawing.error);

  std::string written;
  if (drawing.count.sheets > 0) {
    if (!pdf_path.empty()) written = pdf_path == "-" ? "standard output" : pdf_path;
    if (!png_pattern.empty()) written += (written.empty() ? "" : " and ") + png_pattern;
  }
  const std::string text = summary(line, drawing.count, counters, drawing.without_glyph, written);
  // The summary goes where the PDF does not; a summary that cannot be
  // written fails the run.
  if (pdf_path == "-") {
    std::fprintf(messages.file, "%s%s", messages.summary_prefix.c_str(), text.c_str());
    return std::fflush(messages.file) == 0 && !std::ferror(messages.file) ? 0 : 1;
  }
  std::fputs(text.c_str(), messages.summary_file);
  if (std::fflush(messages.summary_file) != 0 || std::ferror(messages.summary_file)) {
    return fail(messages, "cannot write standard output");
  }
  return 0;
}

}  // namespace

int run_prn2pdf(const std::vector<std::string>& args, const ProgramMessages& messages) {
  // Every page allocates and frees the same blocks again (cairo's for each
  // PDF page, a page's characters). Left to itself, the allocator gives the
  // top of the heap back after each page and takes it again for the next:
  // a stream of small pages then spends most of its time in the kernel
  // (two thirds of it for 100,000 pages of a character each). The heap
  // keeps up to 64 MiB it has no use for at the moment; memory stays what
  // one page needs all the same.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  // Everything the run allocated is let go on the way out, and the files it
  // was writing are removed.
  try {
    return run(args, messages);
  } catch (const std::bad_alloc&) {
    return fail(messages, "out of memory");
  }
}
