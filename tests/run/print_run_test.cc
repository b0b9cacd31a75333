// The print run in-process, where a test must reach a seam the binary does
// not offer: the page image allocation.
#include "run/print_run.h"

#include <gtest/gtest.h>

#include "cli/formprnt_main.h"
#include "support/test_support.h"

TEST(PrintRunInProcess, FailedRowAllocationEndsAfterCountLineWithMemoryOverflow) {
  for (int limit : {0, 1, 299}) {
    SCOPED_TRACE(limit);
    test::TempDir dir;
    dir.write("A.C", "a\n");
    Environment env;
    env.printer_path = dir.file("prn");
    env.row_allocation_limit = limit;
    test::MemoryConsole console;
    const int status = formprnt_main({"P", "-E", dir.file("A.C")}, env, console.console());
    EXPECT_EQ(status, 1);
    const std::string expected_end =
        std::string("1").append(test::sjis("個のファイルを印刷します\n")) + "FORMPRNT:memory overflow";
    const std::string out = console.text();
    ASSERT_GE(out.size(), expected_end.size());
    EXPECT_TRUE(test::same_bytes(expected_end, out.substr(out.size() - expected_end.size())));
    EXPECT_EQ(console.reasons(), "formprnt: out of memory\n");
    // The mode set-up went out; no page did.
    const std::string prn = dir.read("prn");
    EXPECT_EQ(prn.substr(prn.size() - 8), test::setup_list_end);
  }
}

TEST(PrintRunInProcess, AllRowsAvailablePrints) {
  test::TempDir dir;
  dir.write("A.C", "a\n");
  Environment env;
  env.printer_path = dir.file("prn");
  env.row_allocation_limit = 300;
  test::MemoryConsole console;
  EXPECT_EQ(formprnt_main({"P", "-E", dir.file("A.C")}, env, console.console()), 0);
}
