// Shared test helpers: temporary directories, running the real binaries,
// in-memory consoles and printer streams, and byte comparisons that show
// where two byte strings part.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/printer_device.h"

namespace test {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes name (parent directories are created) and returns its full path.
  std::string write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;  // "" when missing
  void mkdir(std::string_view name) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

struct RunResult {
  int status = -1;      // exit status, or 128 + signal
  std::string out;      // standard output, byte for byte
  std::string err;      // standard error (the program writes nothing there)
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // added or overriding
  std::string stdin_bytes;                                // fed to standard input
  // Standard input is this file instead ("" keeps the pipe of stdin_bytes).
  std::string stdin_file;
  // Standard input is a terminal (a pseudo-terminal nobody types on).
  bool stdin_terminal = false;
  std::string cwd;                                        // "" -> the TempDir
  // Standard output goes to this file instead of RunResult::out ("" keeps it).
  std::string stdout_file;
  // Standard output is a pipe whose reader has gone (what a closed pager leaves).
  bool stdout_reader_gone = false;
  // Descriptors 0, 1 or 2 the program starts with closed.
  std::vector<int> closed_descriptors;
  // A run still going after this long is killed (status 128 + SIGKILL): a
  // hang fails its test instead of stopping the suite. 0: no limit.
  int timeout_seconds = 0;
};

inline RunOptions with_env(std::vector<std::pair<std::string, std::string>> env) {
  RunOptions options;
  options.env = std::move(env);
  return options;
}

// Runs the built formprnt in dir with LC_ALL=C, TZ=UTC and FORMPRNT_PRN=dir/prn
// (each overridable through options.env; an empty value unsets the variable).
RunResult run_formprnt(const TempDir& dir, const std::vector<std::string>& args,
                       const RunOptions& options = {});
// The environment a program run in dir gets: the test's own without the
// locale variables and COMSPEC, LC_ALL=C, TZ=UTC, FORMPRNT_PRN=dir/prn, then
// options.env. As "NAME=value" entries.
std::vector<std::string> program_environment(const TempDir& dir, const RunOptions& options);
// Runs any program with the same environment rules.
RunResult run_program(const std::string& program, const TempDir& dir,
                      const std::vector<std::string>& args, const RunOptions& options = {});

// "\x1b[" notation for showing bytes: printable ASCII as is, others as \xNN.
std::string escaped(std::string_view bytes);
// Equal bytes, or a failure naming the first differing offset with context.
::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual);

// A console writing into memory (C locale), reading keys from /dev/null.
class MemoryConsole {
 public:
  MemoryConsole();
  ~MemoryConsole();
  Console& console() { return console_; }
  std::string text();     // everything written to standard output so far
  std::string reasons();  // everything written to standard error so far
 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  char* err_buffer_ = nullptr;
  size_t err_size_ = 0;
  Console console_;
};

// A printer stream writing into memory.
// The memory sink: a printer stream whose blocks are kept in memory, in
// order, as the printer would have received them.
class MemoryPrinter final : public PrinterSink {
 public:
  // Blocks of block_size bytes (a small one hands blocks over often).
  explicit MemoryPrinter(std::size_t block_size = printer_block_size);
  PrinterStream& stream() { return stream_; }
  std::string bytes();  // everything written so far (the stream is flushed)

  bool send(const char* data, std::size_t size) override;
  std::string failure() const override { return ""; }

 private:
  // A sink the stream owns, handing its blocks to the printer.
  class Forward;
  std::string bytes_;
  PrinterStream stream_;
};

// Code page 932 bytes of UTF-8 text, through iconv: for readable expectations.
std::string sjis(std::string_view utf8);

// The console texts of a print run, as the end-to-end tests expect them.
inline const std::string title = sjis("定型印刷ツール for FORMPRNT  V02L01\n\n");
inline const std::string mode_line = sjis("プリンタ印刷モード設定\n");
inline const std::string setup_lines =
    sjis("プリンタ制御方式を初期化します.\nSETUP LST M1 PF D2\n");
inline const std::string final_line = sjis("全てのファイルの印刷が終了しました\n");
inline std::string printing(const std::string& path) { return sjis("印刷中 : ") + path + "\n"; }
inline std::string count_line(int n) {
  return std::to_string(n) + sjis("個のファイルを印刷します\n");
}
// The summary line of the default settings.
inline const std::string default_summary = sjis("Ａ４縦  105/10ポ   92字× 70行 (1x1段)\n");

// The fatal messages, as the console shows them after the title.
inline const std::string bad_option_message = "FORMPRNT:" + sjis("起動オプションがおかしい");
inline std::string no_match_message(const std::string& pattern) {
  return "FORMPRNT:" + sjis("該当するファイルが無い (") + pattern + ")";
}
inline std::string printer_open_failure(const std::string& path) {
  return "FORMPRNT:" + sjis("プリンタを開けない (") + path + ")";
}

// The set-up list of the default settings (A4 portrait, size 105, one
// column), entry by entry, and its last entry, which every list ends with.
inline const std::vector<std::string> default_setup_entries = {
    "\x11",
    "\x1c\x5d",
    "\x1b\x51\x34\x30\x30\x21\x41",
    "\x1b\x51\x30\x3b\x34\x3b\x30\x3b\x30\x21\x40",
    "\x1b\x51\x33\x30\x30\x3b\x38\x30\x3b\x33\x31\x34\x38\x3b\x34\x35\x31\x38\x21\x48",
    "\x1b\x51\x30\x20\x64",
    "\x1b\x51\x31\x20\x74",
    "\x1b\x51\x30\x20\x78",
    "\x1c\x28\x60\x71",
    "\x1c\x26\x21\x20\x75",
    "\x1c\x27\x21\x20\x70",
    "\x1c\x24\x26\x70",
    "\x1c\x25\x26\x70",
    "\x1b\x5b\x36\x30\x3b\x33\x30\x20\x47",
    "\x1b\x51\x31\x21\x44",
    "",
    "\x81\x40\x0d\x0a\x1c\x22\x60\x70",
};
inline const std::string setup_list_end = "\x81\x40\r\n\x1c\"\x60p";
// The default list as the printer receives it.
std::string default_setup_list();

// Sets the modification time of path to 1991-12-18 hour:minute UTC, the
// date of the worked examples. False when it cannot be set.
bool set_example_date(const std::string& path, int hour = 10, int minute = 30);

}  // namespace test
