/*
 * Runs the program with an unknown function letter and checks both output streams.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(TitleLine, EveryRunBeginsWithTitleAndEmptyLine) {
  test::TempDir dir;
  const test::RunResult run = test::run_formprnt(dir, {"Q"});
  // Searching back from position 0, rfind can match only a prefix.
  EXPECT_EQ(run.out.rfind(test::sjis("定型印刷ツール for FORMPRNT  V02L01\n\n"), 0), 0u)
      << test::escaped(run.out);
  EXPECT_EQ(run.err,
            "formprnt: unknown function 'Q': the functions are P, M and C with a preset 0 to 9, "
            "L, O and U\n");
}
