// A file that prn2pdf writes: closed when it goes, and then removed unless
// it was kept, so that a failure (or running out of memory) half-way leaves
// nothing behind. Only a regular file is removed, never a device such as
// /dev/full; standard output ("-") is written but never closed.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens path for writing ("-": standard output). False with a message.
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return file_ != nullptr; }
  std::FILE* file() const { return file_; }
  // The path, or "standard output".
  std::string shown_name() const;
  // Closes the file and keeps it (standard output is flushed); false when
  // the last bytes did not go out, and the file is then removed.
  bool keep();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  bool removable_ = false;  // a regular file: what a failure left of it goes
};
