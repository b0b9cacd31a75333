/*
 * Fills an Environment from the process: the locale decides utf8_locale, by its codeset or, when
 * setlocale fails, by its name, and variables that are set replace the defaults.
 */
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

Environment read_environment() {
  Environment env;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    env.utf8_locale = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  } else {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* name = std::getenv(variable);
      if (name == nullptr || *name == '\0') continue;
      env.utf8_locale = locale_name_says_utf8(name);
      // The first non-empty variable settles it, even with a no: LC_ALL=C wins over
      // LANG=en_US.UTF-8.
      break;
    }
  }
  if (const char* prn = std::getenv("FORMPRNT_PRN"); prn != nullptr && *prn != '\0') {
    env.printer_path = prn;
  }
  if (const char* comspec = std::getenv("COMSPEC"); comspec != nullptr && *comspec != '\0') {
    env.command_interpreter = comspec;
  }
  // Unlike the two above, an empty PATH still replaces the default.
  if (const char* path = std::getenv("PATH"); path != nullptr) env.search_path = path;
  return env;
}

bool locale_name_says_utf8(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  // "en_US.utf8@euro" leaves "utf8"; without '@', find gives npos and substr keeps everything.
  codeset = codeset.substr(0, codeset.find('@'));
  std::string folded;
  for (const char byte : codeset) {
    if (byte >= 'A' && byte <= 'Z') {
      folded += static_cast<char>(byte - 'A' + 'a');
    } else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      folded += byte;
    }
  }
  return folded == "utf8";
}
