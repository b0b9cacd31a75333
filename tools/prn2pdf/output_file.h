// A file that prn2pdf writes. A regular file (or a name where nothing is
// yet) is written under a temporary name in the same folder and renamed
// into place only when it is whole, so a failure, running out of memory or
// a signal half-way leaves the file as it was before the run, and no part
// of a file ever stands under its name. A device such as /dev/full is
// written directly; standard output ("-") is written but never closed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless it was kept
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing ("-": standard output). False with a message.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return file_ != nullptr; }
  std::FILE* file() const { return file_; }
  // Writes the bytes; false once a write failed (the reason goes to keep).
  bool write(const void* data, std::size_t size);
  // Why a write failed ("" while none did).
  std::string write_error() const;
  // The path, or "standard output".
  std::string shown_name() const;
  // Closes the file and puts it in place (standard output is flushed).
  // False with a message (without the name) when the last bytes did not go
  // out or the rename failed; the temporary file is then removed.
  bool keep(std::string& error);

 private:
  bool open_temporary(const std::string& path, std::string& error);
  void discard();

  std::FILE* file_ = nullptr;
  std::string path_;       // the name it goes by
  std::string target_;     // the file it replaces: path_ with symbolic links followed
  std::string temporary_;  // "" when written directly
  int write_error_ = 0;    // errno of the first write that failed
};
