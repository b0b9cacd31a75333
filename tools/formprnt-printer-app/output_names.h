// Names the application gives to files: the name a job's text gets in its
// work folder (formprnt puts it on paper as the file's name), and the file
// a finished PDF gets in an output folder, never over an existing one.
#pragma once

#include <string>
#include <string_view>

// A job name or an uploaded file's name as one file name that is safe in
// any folder and means the same on paper: valid UTF-8 (a name that is not
// is read as code page 932, as a Japanese client sends it, and a byte that
// converts neither way becomes '_'), no '/', '\\', '*', '?' or control
// character (each becomes '_'), no dot at its start (a hidden file, which
// formprnt would not find; each becomes '_'), not empty, at most max_bytes
// bytes, cut between characters.
std::string safe_file_name(std::string_view name, std::size_t max_bytes = 200);

// Creates folder/name + extension, or folder/name (2) + extension and so
// on when that exists, with O_EXCL, so a file already there is never
// touched. Returns the descriptor and sets path; -1 with errno on failure.
int create_unique_file(const std::string& folder, const std::string& name,
                       const std::string& extension, std::string& path);
