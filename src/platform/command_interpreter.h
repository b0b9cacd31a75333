// The printer set-up command: run through the command interpreter with
// "/c", waited for, its result ignored. The interpreter is a program started
// directly, never through a shell: a name with a '/' as it stands, a bare
// name from the absolute directories of the search path only.
#pragma once

#include <string>
#include <string_view>

// What the search path is when PATH is not set.
inline constexpr std::string_view default_search_path = "/bin:/usr/bin";

// The program a bare name stands for: the first regular, executable file of
// that name in an entry of search_path (':'-separated) that begins with '/'.
// An empty entry, "." and every other relative entry are skipped, so a
// program in the working directory is never found by its bare name. A name
// with a '/' comes back as it is. "" when there is none.
std::string find_interpreter(const std::string& name, std::string_view search_path);

// Starts {interpreter, "/c", command} and waits for it to end. Returns false
// when it could not be started (find_interpreter found nothing, or the
// system refused); the caller ignores the result either way.
bool run_command_interpreter(const std::string& interpreter, const std::string& command,
                             std::string_view search_path = default_search_path);
