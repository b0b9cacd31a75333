// The printer set-up command: run through the command interpreter with
// "/c", waited for, its result ignored. The interpreter is a program looked
// up on PATH and started directly, never through a shell.
#pragma once

#include <string>

// Starts {interpreter, "/c", command} and waits for it to end. Returns false
// when it could not be started; the caller ignores the result either way.
bool run_command_interpreter(const std::string& interpreter, const std::string& command);
