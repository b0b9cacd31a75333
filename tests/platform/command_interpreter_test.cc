#include "platform/command_interpreter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

TEST(CommandInterpreter, RunsProgramWithSlashCAndCommandAsOneArgument) {
  test::TempDir dir;
  const std::string log = dir.file("args.log");
  const std::string script = dir.write("interp.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + log + "'\n");
  chmod(script.c_str(), 0755);
  EXPECT_TRUE(run_command_interpreter(script, "SETUP LST M1 PF D2"));
  // The run waits: the log is complete when the call returns.
  EXPECT_EQ(test::read_file(log), "[/c][SETUP LST M1 PF D2]");
}

TEST(CommandInterpreter, MissingProgramIsReportedToCallerOnly) {
  EXPECT_FALSE(run_command_interpreter("formprnt-no-such-interpreter", "SETUP LST M1 PF D2"));
}

TEST(CommandInterpreter, ShellCharactersAreNotInterpreted) {
  test::TempDir dir;
  const std::string log = dir.file("args.log");
  const std::string script = dir.write("interp.sh", "#!/bin/sh\nprintf '%s' \"$2\" > '" + log + "'\n");
  chmod(script.c_str(), 0755);
  run_command_interpreter(script, "a; touch " + dir.file("pwned"));
  EXPECT_EQ(test::read_file(log), "a; touch " + dir.file("pwned"));
  struct stat st{};
  EXPECT_NE(stat(dir.file("pwned").c_str(), &st), 0);
}

// The program ignores SIGPIPE and SIGXFSZ; a command it starts gets the
// default actions back, as from a shell.
TEST(CommandInterpreter, CommandGetsTheSignalsTheProgramIgnoresBack) {
  struct Case {
    const char* name;
    int signal_number;
    // A shell line that writes its status to log (big: a file it may write).
    std::string (*line)(const std::string& log, const std::string& big);
    const char* status;  // 128 + the signal: ended by it, not by a write error (1)
  };
  const Case cases[] = {
      // yes ends once head has gone.
      {"sigpipe", SIGPIPE,
       [](const std::string& log, const std::string&) {
         return "(yes; echo $? > '" + log + "') | head -n 1 > /dev/null";
       },
       "141\n"},
      // head writes past a limit of one 512-byte block.
      {"sigxfsz", SIGXFSZ,
       [](const std::string& log, const std::string& big) {
         return "(ulimit -f 1; head -c 4096 /dev/zero > '" + big + "'; echo $? > '" + log + "')";
       },
       "153\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string log = dir.file("status.log");
    const std::string line = c.line(log, dir.file("big"));
    const std::string script = dir.write("interp.sh", "#!/bin/sh\n" + line + "\n");
    chmod(script.c_str(), 0755);
    const auto previous = signal(c.signal_number, SIG_IGN);
    EXPECT_TRUE(run_command_interpreter(script, "SETUP LST M1 PF D2"));
    signal(c.signal_number, previous);
    EXPECT_EQ(test::read_file(log), c.status);
  }
}

// A bare name is found in the absolute entries of the search path only: an
// empty entry, "." and a relative one stand for the working directory, where
// a file of that name may be one of the files being printed.
TEST(CommandInterpreter, BareNameIsLookedUpInAbsoluteEntriesOnly) {
  test::TempDir dir;
  const std::string script = "#!/bin/sh\nexit 0\n";
  chmod(dir.write("command.com", script).c_str(), 0755);
  chmod(dir.write("rel/command.com", script).c_str(), 0755);
  chmod(dir.write("abs/command.com", script).c_str(), 0755);
  dir.write("plain/command.com", script);  // not executable
  dir.mkdir("dir/command.com");            // not a file
  const std::string abs = dir.file("abs");
  struct Case {
    std::string name;
    std::string search_path;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"command.com", "", ""},
      {"command.com", ":", ""},
      {"command.com", ".", ""},
      {"command.com", "./", ""},
      {"command.com", "rel", ""},
      {"command.com", "/usr/bin:/bin:", ""},
      {"command.com", ":/usr/bin:.:rel:./rel", ""},
      {"command.com", dir.file("plain") + ":" + dir.file("dir"), ""},
      {"command.com", ".:" + abs, abs + "/command.com"},
      {"command.com", abs + "/", abs + "/command.com"},
      {"command.com", dir.file("plain") + "::" + abs + ":" + dir.file("rel"), abs + "/command.com"},
      {"sh", "/no-such-dir:/bin:/usr/bin", "/bin/sh"},
      {"./command.com", "", "./command.com"},  // a name with a '/' as it stands
      {"rel/command.com", abs, "rel/command.com"},
      {"", abs, ""},
  };
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.name + "' in '" + c.search_path + "'");
    EXPECT_EQ(find_interpreter(c.name, c.search_path), c.found);
  }
  // Nothing is run when nothing is found.
  EXPECT_FALSE(run_command_interpreter("command.com", "SETUP LST M1 PF D2", ":.:rel"));
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}
