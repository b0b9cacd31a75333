/*
 * Reduces files to device and inode pairs and compares them. Both identity functions and
 * output_name filter their stat result through regular, so only a regular file gets an identity.
 * When stat fails, output_name builds a resolved path instead, and same_output compares that only
 * if neither side has an identity.
 */
#include "file_identity.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

std::optional<FileIdentity> regular(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return std::nullopt;
  return regular(info);
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return regular(info);
}

OutputName output_name(const std::string& path) {
  OutputName name;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    // A device or directory leaves here with both fields empty, so it matches no other output.
    name.identity = regular(info);
    return name;
  }
  const std::size_t slash = path.rfind('/');
  // The slash is kept so that "/x.pdf" gives "/", not an empty name.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (char* resolved = realpath(directory.c_str(), nullptr)) {
    name.resolved = std::string(resolved) + "/" + last;
    std::free(resolved);
  }
  return name;
}

bool same_output(const OutputName& a, const OutputName& b) {
  // An identity on one side alone never equals nullopt.
  if (a.identity || b.identity) return a.identity == b.identity && a.identity.has_value();
  return !a.resolved.empty() && a.resolved == b.resolved;
}

std::string FilesRead::conflict(const std::optional<FileIdentity>& output) const {
  // Two empty optionals compare equal, so without this test an output with no identity would match
  // an unset stream or font.
  if (!output) return "";
  if (output == stream) return ": it is the stream being read";
  if (output == font) return ": it is the font file";
  return "";
}

bool names_descriptor(const std::string& path, int fd) {
  struct stat named;
  struct stat open;
  if (stat(path.c_str(), &named) != 0 || fstat(fd, &open) != 0) return false;
  return !S_ISCHR(open.st_mode) && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}
