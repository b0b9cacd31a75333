// The ipptool test files of tests/app/ipp against both printers of a
// running application: the printer's attributes, Print-Job with FORMPRNT
// attributes, bad values refused with the attribute named, printer defaults
// applied, Validate-Job.
#include <gtest/gtest.h>

#include "app/app_server.h"
#include "cups/test_scheduler.h"
#include "support/test_support.h"

namespace {

TEST(Ipptool, TestFilesPassOnBothPrinters) {
  const std::string ipptool = test::ipptool_program();
  ASSERT_FALSE(ipptool.empty()) << "ipptool (Debian package cups-ipp-utils) is not installed";
  test::LoopbackPrinter printer;
  test::TempDir out;
  test::AppServer app({"--pdf-printer=pdf=folder://" + out.path(),
                       "--page-printer=page=socket://127.0.0.1:" + std::to_string(printer.port())});
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  const std::string listing = dir.write("listing.c", "int main(void)\n{\n\treturn 0;\n}\n");
  // In this order: defaults.test changes the printer's defaults.
  const struct {
    const char* file;
    const char* printer;
  } runs[] = {
      {"printer-attributes.test", "pdf"}, {"printer-attributes.test", "page"},
      {"validate-job.test", "pdf"},       {"print-job.test", "pdf"},
      {"print-job.test", "page"},         {"bad-values.test", "page"},
      {"defaults.test", "pdf"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.file) + " on " + run.printer);
    const test::RunResult result = test::run_program(
        ipptool, dir,
        {"-t", "-T", "30", "-d", std::string(run.printer) + "=1", "-f", listing, app.printer_uri(run.printer),
         std::string(FORMPRNT_APP_TEST_DIR) + "/ipp/" + run.file});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
  }
  EXPECT_EQ(app.stop(), 0) << app.log();
}

}  // namespace
