// Micro-benchmarks of the composition: a listing through print_file (text
// reader and composer) into a printer stream that discards its bytes, the
// text reader alone, and emit_page on a full page. Bytes per second are of
// the input for the first two and of the printer bytes for the last.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "compose/composer.h"
#include "compose/page_image.h"
#include "compose/page_output.h"
#include "compose/source_printing.h"
#include "layout/control_sequences.h"
#include "layout/print_settings.h"
#include "platform/console.h"
#include "platform/printer_device.h"
#include "platform/text_reader.h"

namespace {

// A sink that counts every byte and keeps none: no system call, no
// growth, so only the composition is timed.
class DiscardingSink final : public PrinterSink {
 public:
  explicit DiscardingSink(uint64_t& count) : count_(count) {}
  bool send(const char*, std::size_t size) override {
    count_ += size;
    return true;
  }
  std::string failure() const override { return ""; }

 private:
  uint64_t& count_;
};

// About 8 MB of C-like listing: tab indentation, a Shift-JIS comment, a
// break marker and a form feed now and then, and some long lines.
std::string make_listing() {
  // "/* 行の終わりまで読む */"
  const std::string comment =
      "/* \x8ds\x82\xcc\x8fI\x82\xed\x82\xe8\x82\xdc\x82\xc5\x93\xc7\x82\xde */";
  const std::string block =
      "static int count_lines(const char *buffer, size_t length)\n"
      "{\n"
      "\tint count = 0;\t" + comment + "\n"
      "\tfor (size_t index = 0; index < length; index++) {\n"
      "\t\tif (buffer[index] == '\\n') {\n"
      "\t\t\tcount = count + 1;\n"
      "\t\t}\n"
      "\t}\n"
      "\n"
      "\tprintf(\"%d lines in %s, %zu bytes in all, and that was the last of them\\n\", count, name, length);\n"
      "\treturn count;\n"
      "}\n"
      "\n";
  std::string text;
  for (int i = 0; text.size() < 8 * 1000 * 1000; ++i) {
    text += block;
    if (i % 40 == 39) text += "\f\n";
    if (i % 40 == 19) text += "/**/\n";
  }
  return text;
}

class ListingFile {
 public:
  ListingFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/formprnt_bench_XXXXXX";
    const int fd = mkstemp(path_.data());
    const std::string text = make_listing();
    size_ = text.size();
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::abort();
    }
    close(fd);
  }
  ~ListingFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_ = 0;
};

const ListingFile& listing() {
  static const ListingFile file;
  return file;
}

// P -R2 -N on A4 portrait: two columns of 44 bytes, 70 lines.
PrintSettings two_columns(int16_t header_mode) {
  PrintSettings settings;
  settings.columns = 2;
  settings.line_width = 22;
  settings.lines_per_tier = 70;
  settings.line_numbers = true;
  settings.header_mode = static_cast<HeaderMode>(header_mode);
  return settings;
}
constexpr PageTitleFormat two_column_title{84};

void print_listing(benchmark::State& state) {
  const PrintSettings settings = two_columns(static_cast<int16_t>(state.range(0)));
  PageImage image;
  if (!allocate_page_image(image, -1)) std::abort();
  uint64_t printed = 0;  // outlives the printer, whose close may still count
  PrinterStream printer;
  attach_sink(printer, std::make_unique<DiscardingSink>(printed));
  Console console;
  console.out = std::fopen("/dev/null", "w");
  const SourceFile file{listing().path(), listing().path(), listing().path(), "26-12-20 04:00", {}};
  Composer composer = make_composer(settings, image, printer, two_column_title);
  for (auto _ : state) {
    if (!print_files(composer, console, std::span(&file, 1))) {
      state.SkipWithError("cannot open the listing");
    }
  }
  finish_output(composer);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * listing().size()));
  std::fclose(console.out);
  release_page_image(image);
}
BENCHMARK(print_listing)->ArgName("header_mode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The reads the composer scans in place.
void read_listing(benchmark::State& state) {
  for (auto _ : state) {
    TextReader reader;
    if (!open_text_file(reader, listing().path())) state.SkipWithError("cannot open the listing");
    while (refill_text_buffer(reader)) benchmark::DoNotOptimize(reader.buffer.data());
    close_text_file(reader);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * listing().size()));
}
BENCHMARK(read_listing)->Unit(benchmark::kMillisecond);

// One full page of full cell lines, sent again and again.
void emit_full_page(benchmark::State& state) {
  const PrintSettings settings = two_columns(static_cast<int16_t>(state.range(0)));
  PageImage image;
  if (!allocate_page_image(image, -1)) std::abort();
  uint64_t printed = 0;  // outlives the printer, whose close may still count
  PrinterStream printer;
  attach_sink(printer, std::make_unique<DiscardingSink>(printed));
  Composer composer = make_composer(settings, image, printer, two_column_title);
  const int cells = settings.columns * settings.tiers * settings.lines_per_tier;
  for (int i = 0; i < cells - 1; ++i) {
    for (int b = 0; b + 1 < 2 * settings.line_width; ++b) put_char(composer, 'x');
    next_line(composer);
  }
  put_char(composer, 'x');
  flush_printer(printer);
  const uint64_t before = printed;
  // The page as it stands, with the heading of header mode 0.
  const PageTitle title{composer.title_prefix, 1, "bench/data/c50m.c", "26-12-20 04:00"};
  for (auto _ : state) emit_page(image, settings, title, printer);
  flush_printer(printer);
  state.SetBytesProcessed(static_cast<int64_t>(printed - before));
  release_page_image(image);
}
BENCHMARK(emit_full_page)->ArgName("header_mode")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
