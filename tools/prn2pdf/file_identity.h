// Which file a name or an open descriptor stands for, so that prn2pdf
// never writes over the stream it reads, nor two of its outputs over each
// other. Only regular files count (writing a device such as /dev/null twice
// loses nothing). Two names are the same file when both exist and have the
// same device and inode (hard links, symbolic links and "./" all count), or
// when neither exists and they lead to the same place once the directory
// is resolved.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The regular file an open descriptor reads or writes; nullopt for
// anything else (a pipe, a device, a terminal).
std::optional<FileIdentity> identity_of_descriptor(int fd);
// The regular file a name leads to (symbolic links followed); nullopt
// when there is none, or it is no regular file.
std::optional<FileIdentity> identity_of_path(const std::string& path);

// Whether path names the file, pipe or socket that the open descriptor fd
// writes (by device and inode). A character device (a terminal, /dev/null)
// never counts.
bool names_descriptor(const std::string& path, int fd);

// A name as a file to be written: its identity if it is a regular file,
// else, when nothing exists by that name, the resolved directory and last
// component it would be created as; neither for a device or a directory.
struct OutputName {
  std::optional<FileIdentity> identity;
  std::string resolved;
};
OutputName output_name(const std::string& path);
bool same_output(const OutputName& a, const OutputName& b);

// The files that prn2pdf reads and no output may be written over: the
// stream and the font file.
struct FilesRead {
  std::optional<FileIdentity> stream;
  std::optional<FileIdentity> font;
  // Why an output with this identity cannot be written (": it is the
  // stream being read", ": it is the font file"), or "".
  std::string conflict(const std::optional<FileIdentity>& output) const;
};
