// The whole front end in-process: an argument vector through formprnt_main,
// with the printer, the set-up command and the key wait kept harmless.
//
// Input: the arguments after the program name, separated by NUL bytes. A
// leading 0x01 byte is taken off and runs the case in a UTF-8 locale.
// Patterns work in a small directory made once at start (the run's working
// directory); a pattern that
// could leave it (an absolute path, "..") is not run, so that nothing
// outside the directory (/proc, /dev) is ever read.
//
// Among the files are names with control bytes (an escape sequence, a form
// feed, a line feed, a tab) and names that read as options (-C999).
//
// Standard input ("-") is an empty file; --printer, which could name any
// path or a CUPS destination, is not run.
//
// Checked: the run returns 0 or 1, the console begins with the title line,
// a run with status 1 says why on standard error, and the escape sequence of
// a file name never reaches the printer file.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/formprnt_main.h"

namespace {

// "定型印刷ツール for FORMPRNT  V02L01\n" and the line break of the line write.
constexpr std::string_view title_cp932 =
    "\x92\xe8\x8c^\x88\xf3\x8d\xfc\x83"
    "c\x81[\x83\x8b for FORMPRNT  V02L01\n\n";
// The same in UTF-8.
constexpr std::string_view title_utf8 =
    "\xe5\xae\x9a\xe5\x9e\x8b\xe5\x8d\xb0\xe5\x88\xb7\xe3\x83\x84\xe3\x83\xbc\xe3\x83\xab"
    " for FORMPRNT  V02L01\n\n";

// The escape sequence in a file name: never on its way to the printer.
constexpr std::string_view name_escape = "\x1bZAP";

struct Fixture {
  std::string root;  // holds files/, the working directory with the printer file prn
  Environment env;
  int null_fd = -1;
  // Each run works in files/ and goes back afterwards, so that libFuzzer's
  // own relative paths (corpus, artifacts) keep their meaning.
  int files_fd = -1;
  int start_fd = -1;
};

void write_fixture_file(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

Fixture make_fixture() {
  Fixture fixture;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/formprnt-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  fixture.root = pattern;
  const std::string files = fixture.root + "/files";
  mkdir(files.c_str(), 0755);
  mkdir((files + "/SUB").c_str(), 0755);
  write_fixture_file(files + "/CALC.C", "main()\r\n/**/\r\n{\tx;\r\n}\r\n");
  write_fixture_file(files + "/UTIL.H", "int util;\n\x0cint page2;\n");
  write_fixture_file(files + "/README", "no extension\n");
  write_fixture_file(files + "/EMPTY.C", "");
  write_fixture_file(files + "/.HIDDEN", "never listed\n");
  constexpr char binary[] = "\x00\x01\x1b[\x0c\xff\x81\r\x1a tail";
  write_fixture_file(files + "/BIN.DAT", std::string_view(binary, sizeof binary - 1));
  // "表.TXT": the second byte of the name is 0x5C.
  write_fixture_file(files + "/\x95\\.TXT", "\x95\\\x8e\xa6 SJIS\n");
  write_fixture_file(files + "/SUB/X.ASM", "\tmov ax,1\n\tPAGE\n\tSKIP\n");
  // Names that would speak to the printer, and names a shell's * hands over
  // as if they were options. No file holds the escape sequence itself.
  write_fixture_file(files + "/E" + std::string(name_escape) + ".TXT", "escape\n");
  write_fixture_file(files + "/F\x0c.TXT", "form feed\n");
  write_fixture_file(files + "/L\n.TXT", "line feed\n");
  write_fixture_file(files + "/T\t.C", "tab\n");
  write_fixture_file(files + "/-C999", "option-like name\n");
  write_fixture_file(files + "/-R2.TXT", "option-like name\n");
  write_fixture_file(files + "/SUB/Y.TXT", std::string(300, 'y') + "\n");
  fixture.files_fd = open(files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fixture.start_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fixture.files_fd < 0 || fixture.start_fd < 0) std::abort();
  // The printer file lies among the files, where patterns list it too.
  fixture.env.printer_path = files + "/prn";
  fixture.env.command_interpreter = fixture.root + "/no-such-interpreter";
  fixture.null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fixture.null_fd < 0) std::abort();
  // "-" reads standard input: an empty file of the fixture's.
  write_fixture_file(fixture.root + "/input", "");
  const int input = open((fixture.root + "/input").c_str(), O_RDONLY);
  if (input < 0 || dup2(input, STDIN_FILENO) < 0) std::abort();
  close(input);
  return fixture;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void remove_fixture();

Fixture& fixture() {
  static Fixture instance = make_fixture();
  static const bool cleanup_registered = std::atexit(remove_fixture) == 0;
  (void)cleanup_registered;
  return instance;
}

void remove_fixture() { nftw(fixture().root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

// A pattern that could name something outside the fixture directory. After
// "--" an argument that begins with '-' is a pattern too, so options are
// held to the same test (one that holds ".." is bad anyway).
bool leaves_directory(const std::string& argument) {
  if (argument.empty()) return false;
  return argument[0] == '/' || argument[0] == '\\' || argument.find("..") != std::string::npos;
}

// True when the printer file holds bytes. A missing file holds nothing.
bool printer_holds(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string contents;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, got);
  std::fclose(file);
  return contents.find(bytes) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Environment env = f.env;
  if (!input.empty() && input[0] == '\x01') {
    env.utf8_locale = true;
    input.remove_prefix(1);
  }
  std::vector<std::string> args;
  if (!input.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = input.find('\0', start);
      args.emplace_back(input.substr(start, nul == std::string_view::npos ? nul : nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Not added to the corpus. The first argument too: --printer may stand there.
    if (leaves_directory(args[i]) || args[i].rfind("--printer", 0) == 0) return -1;
  }

  char* buffer = nullptr;
  std::size_t buffer_size = 0;
  char* reasons = nullptr;
  std::size_t reasons_size = 0;
  Console console;
  console.out = open_memstream(&buffer, &buffer_size);
  console.err = open_memstream(&reasons, &reasons_size);
  if (console.out == nullptr || console.err == nullptr) std::abort();
  console.input_fd = f.null_fd;
  console.utf8 = env.utf8_locale;

  if (fchdir(f.files_fd) != 0) std::abort();
  const int status = formprnt_main(args, env, console);
  if (fchdir(f.start_fd) != 0) std::abort();
  std::fclose(console.out);
  std::fclose(console.err);
  const std::string_view out(buffer, buffer_size);
  const std::string_view title = env.utf8_locale ? title_utf8 : title_cp932;
  if (status != 0 && status != 1) {
    std::fprintf(stderr, "status %d\n", status);
    std::abort();
  }
  if (out.substr(0, title.size()) != title) {
    std::fprintf(stderr, "console does not begin with the title line\n");
    std::abort();
  }
  if (printer_holds(f.env.printer_path, name_escape)) {
    std::fprintf(stderr, "a file name's escape sequence reached the printer\n");
    std::abort();
  }
  if (status == 1 && reasons_size == 0) {
    std::fprintf(stderr, "a run that failed gave no reason on standard error\n");
    std::abort();
  }
  std::free(buffer);
  std::free(reasons);
  return 0;
}
