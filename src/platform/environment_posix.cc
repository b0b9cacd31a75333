#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

Environment read_environment() {
  Environment env;
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  env.utf8_locale = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  if (const char* prn = std::getenv("FORMPRNT_PRN"); prn != nullptr && *prn != '\0') {
    env.printer_path = prn;
  }
  if (const char* comspec = std::getenv("COMSPEC"); comspec != nullptr && *comspec != '\0') {
    env.command_interpreter = comspec;
  }
  return env;
}
