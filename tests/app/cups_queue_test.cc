// A CUPS queue made with "lpadmin -m everywhere" on the application's PDF
// printer, in a scheduler of the tests' own (tests/cups): "lp -o raw" keeps
// the text, which the printer lays out with its defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_server.h"
#include "cups/test_scheduler.h"
#include "support/test_support.h"

namespace {

TEST(CupsQueue, EverywhereQueueTakesRawTextLaidOutWithThePrintersDefaults) {
  SKIP_WITHOUT_CUPSD();
  test::TempDir out;
  test::AppServer app({"--pdf-printer=pdf=folder://" + out.path()});
  ASSERT_TRUE(app.running()) << app.log();
  ASSERT_EQ(test::set_printer_defaults(app.printer_uri("pdf"),
                                       {test::integer_attribute("formprnt-preset", 6),
                                        test::boolean_attribute("formprnt-line-numbers", true)}),
            "successful-ok");
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  // Back once the queue runs with the PPD cupsd makes for it from the app's
  // attributes: a job sent sooner may be aborted before it reaches the app.
  ASSERT_TRUE(cups.add_everywhere_queue("formprnt", app.printer_uri("pdf")));
  const std::string text = "#include <stdio.h>\n\nint main(void)\n{\n\tputs(\"hi\");\n\treturn 0;\n}\n";
  test::TempDir dir;
  dir.write("listing.c", text);
  const test::RunResult sent =
      cups.client("lp", {"-d", "formprnt", "-o", "raw", dir.file("listing.c")});
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
  const std::vector<test::QueueJob> queued = cups.jobs();
  ASSERT_EQ(queued.size(), 1u) << cups.log();
  ASSERT_EQ(queued[0].state, 9) << cups.log();
  // CUPS's job ends when the app has taken the document; the app's own job
  // may still be on its way from the spool.
  test::JobState job;
  for (int tries = 0; tries < 300 && job.state < 7; ++tries) {
    job = test::wait_for_job(app.printer_uri("pdf"), 1);
    if (job.state < 7) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(job.state, 9) << job.message << app.log();

  // formprnt P6 -N of the same file dated as the job, drawn by prn2pdf.
  test::TempDir reference;
  test::set_file_time(reference.write("listing.c", text), job.created);
  ASSERT_EQ(test::run_formprnt(reference, {"P6", "-E", "-N", "listing.c"}).status, 0);
  ASSERT_EQ(test::run_program(PRN2PDF_BINARY, reference, {"--copies", "prn", "-o", "prn.pdf"}).status, 0);
  EXPECT_TRUE(test::same_bytes(reference.read("prn.pdf"), out.read("listing.c.pdf")));
  EXPECT_EQ(app.stop(), 0) << app.log();
}

}  // namespace
