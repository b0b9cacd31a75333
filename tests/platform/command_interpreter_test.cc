#include "platform/command_interpreter.h"

#include <gtest/gtest.h>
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
