// The stream prn2pdf reads: a file, or standard input, which can be made
// readable twice (a pipe is copied to an unnamed temporary file for it).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "file_identity.h"
#include "page_model.h"

class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile();
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  // Opens path ("" or "-": standard input). False with a message.
  bool open(const std::string& path, std::string& error);
  bool standard_input() const { return standard_input_; }
  const std::optional<FileIdentity>& identity() const { return identity_; }

  // Makes the stream readable twice: one that cannot seek (a pipe) is
  // copied to an unnamed temporary file, which is read instead.
  bool make_rereadable(std::string& error);
  // Back to where the stream began (after make_rereadable).
  bool rewind(std::string& error);

  // Reads like read(2), and notes a failure: 0 then. Nothing more is read
  // once stop() was called.
  std::size_t read_some(char* buffer, std::size_t size);
  StreamRead reader() {
    return [this](char* buffer, std::size_t size) { return read_some(buffer, size); };
  }
  void stop() { stopped_ = true; }
  // Whether a read failed, with the message.
  bool failed(std::string& error) const;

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
