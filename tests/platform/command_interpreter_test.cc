#include "platform/command_interpreter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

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

TEST(CommandInterpreter, CommandGetsSigpipeBackFromAnIgnoringProgram) {
  test::TempDir dir;
  const std::string log = dir.file("status.log");
  // yes ends by SIGPIPE (status 141) once head has gone; with the signal
  // ignored it would end with a write error (status 1) instead.
  const std::string script = dir.write(
      "interp.sh", "#!/bin/sh\n(yes; echo $? > '" + log + "') | head -n 1 > /dev/null\n");
  chmod(script.c_str(), 0755);
  const auto previous = signal(SIGPIPE, SIG_IGN);
  EXPECT_TRUE(run_command_interpreter(script, "SETUP LST M1 PF D2"));
  signal(SIGPIPE, previous);
  EXPECT_EQ(test::read_file(log), "141\n");
}
