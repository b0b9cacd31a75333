// The entry procedure: title line, function word, arguments, layout, and the
// hand-off to the screens, the settings report or the print run. Every way
// a run ends comes back here as a status (0 or 1).
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"

// args are the arguments after the program name. The status is 1 also when
// any console text could not be written.
int formprnt_main(const std::vector<std::string>& args, const Environment& env, Console& console);
