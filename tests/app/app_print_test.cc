// The printer application end to end: jobs sent over IPP to the real
// program on loopback, their bytes compared with formprnt's and prn2pdf's
// for the same settings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_server.h"
#include "cups/test_scheduler.h"
#include "support/test_support.h"

namespace {

// Plain ASCII throughout, so its bytes are the same in UTF-8 and Shift-JIS: one string serves both
// as the document a client sends and as the text of the reference file.
const std::string listing = "#include <stdio.h>\n\nint main(void)\n{\n\tputs(\"hello\");\n\treturn 0;\n}\n";

// The printout of formprnt P with these options of name (holding text)
// dated at the job's creation, as a user would print it at the printer.
std::string formprnt_printout(const std::string& name, const std::string& text, long long date,
                              const std::vector<std::string>& options) {
  test::TempDir dir;
  const std::string path = dir.write(name, text);
  // Set after the write, which stamps the file with the present time. The callers compare whole
  // printouts byte for byte, so the reference has to carry the job's date and not the moment the
  // test ran.
  test::set_file_time(path, date);
  std::vector<std::string> args = options;
  args.push_back(name);
  const test::RunResult run = test::run_formprnt(dir, args);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
  // in a function that returns a string. A failed run is recorded and the caller's comparison
  // still takes place.
  EXPECT_EQ(run.status, 0) << run.out;
  return dir.read("prn");
}

// The PDF that prn2pdf draws from a printout, made in a directory of its own so that calls cannot
// meet each other's files. Comparing it byte for byte with the app's PDF works only while prn2pdf
// writes the same bytes for the same stream, whenever it is run.
std::string prn2pdf_of(const std::string& stream) {
  test::TempDir dir;
  dir.write("prn", stream);
  const test::RunResult run = test::run_program(PRN2PDF_BINARY, dir, {"--copies", "prn", "-o", "prn.pdf"});
  EXPECT_EQ(run.status, 0) << run.err;
  return dir.read("prn.pdf");
}

// One job told twice: the job name, text and attributes are what goes over IPP, while the file
// name, file text and options are what formprnt is given directly. Both halves must describe the
// same printout, so a change to one needs its counterpart in the other.
struct PrintCase {
  const char* name;
  std::string job_name;    // as the client sends it
  std::string text;        // the document
  std::vector<test::JobAttribute> attributes;
  std::string file_name;   // the reference file (Shift-JIS where the job was UTF-8)
  std::string file_text;
  std::vector<std::string> options;  // formprnt's own options for the same printout
};

// The rows are run by the page printer test as they are and by the PDF test through prn2pdf, so a
// row added here is checked on both paths.
std::vector<PrintCase> print_cases() {
  using test::boolean_attribute;
  using test::integer_attribute;
  using test::keyword_attribute;
  // Each attribute has its option in the last list: formprnt-columns 2 goes with -R2, and
  // orientation-requested 4, which is landscape in IPP, with the Y of -B4Y. In the UTF-8 row three
  // characters of three bytes and a newline, 10 bytes, stand against 7 bytes of Shift-JIS. The
  // last row sends those 7 bytes themselves under the same text/plain type, so the app has to tell
  // the two encodings apart by content.
  return {
      {"defaults", "listing.c", listing, {}, "listing.c", listing, {"P", "-E"}},
      {"two_columns_line_numbers", "listing.c", listing,
       {integer_attribute("formprnt-columns", 2), boolean_attribute("formprnt-line-numbers", true)},
       "listing.c", listing, {"P", "-E", "-R2", "-N"}},
      {"preset_6", "listing.c", listing, {integer_attribute("formprnt-preset", 6)}, "listing.c", listing,
       {"P6", "-E"}},
      {"b4_landscape_three_columns_small_text", "notes.txt", listing,
       {keyword_attribute("media", "jis_b4_257x364mm"), integer_attribute("orientation-requested", 4),
        integer_attribute("formprnt-columns", 3), integer_attribute("formprnt-character-size", 70)},
       "notes.txt", listing, {"P", "-E", "-B4Y", "-R3", "-I70"}},
      {"title_mode_tab_4_manual_feed_two_copies", "a.c", "a\tb\tc\n\fnext page\n",
       {keyword_attribute("formprnt-header-mode", "title"), integer_attribute("formprnt-tab-size", 4),
        keyword_attribute("media-source", "manual"), integer_attribute("copies", 2),
        boolean_attribute("formprnt-ignore-form-feed", true)},
       "a.c", "a\tb\tc\n\fnext page\n", {"P", "-E", "-H0", "-T4", "-M", "-C2", "-FF"}},
      // 見積.txt holding あいう: UTF-8 from the client, Shift-JIS on paper.
      {"utf8_text_and_name", "\xe8\xa6\x8b\xe7\xa9\x8d.txt", "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\n",
       {}, "\x8c\xa9\x90\xcf.txt", "\x82\xa0\x82\xa2\x82\xa4\n", {"P", "-E"}},
      {"shift_jis_text", "memo.txt", "\x82\xa0\x82\xa2\x82\xa4\n", {}, "memo.txt",
       "\x82\xa0\x82\xa2\x82\xa4\n", {"P", "-E"}},
  };
}

// Each job is sent, waited for and compared before the next one, so the newest entry at the
// loopback printer belongs to the job in hand.
TEST(PrinterApp, PagePrinterSendsWhatFormprntWrites) {
  // Made before the app, whose command line needs the port it listens on.
  test::LoopbackPrinter printer;
  test::AppServer app({"--page-printer=page=socket://127.0.0.1:" + std::to_string(printer.port())});
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  // Counts the jobs sent so far. The printer keeps what it received earlier, so the wait is for
  // the running total (1 for the first case, 2 for the second) and back() is the latest job.
  size_t jobs = 0;
  for (const PrintCase& c : print_cases()) {
    SCOPED_TRACE(c.name);
    const std::string document = dir.write("document", c.text);
    std::string error;
    const int id = test::print_job(app.printer_uri("page"), document, "text/plain", c.job_name,
                                   c.attributes, &error);
    // print_job gives 0 when the job was not accepted, and there is then no job to wait for.
    ASSERT_GT(id, 0) << error;
    const test::JobState job = test::wait_for_job(app.printer_uri("page"), id);
    // 9 is IPP's job-state "completed"; 8, looked for in the tests of refused jobs, is "aborted".
    ASSERT_EQ(job.state, 9) << job.message << app.log();
    const std::vector<std::string> received = printer.wait_for_jobs(++jobs);
    ASSERT_EQ(received.size(), jobs);
    // The reference can be made only now: its date is the creation time the app reported, which
    // the test's own clock might miss by a second.
    EXPECT_TRUE(test::same_bytes(formprnt_printout(c.file_name, c.file_text, job.created, c.options),
                                 received.back()));
  }
  // A saved printout goes to the printer as it is, sent as such or untyped.
  const std::string printout = formprnt_printout("a.c", listing, 0, {"P6", "-E", "-N"});
  // The date of 0 does no harm here, as the printout is compared with itself and not with one made
  // anew. Under application/octet-stream only the contents can show that it is a printout.
  for (const char* format : {"application/x-formprnt", "application/octet-stream"}) {
    SCOPED_TRACE(format);
    const int id = test::print_job(app.printer_uri("page"), dir.write("saved.prn", printout), format,
                                   "saved", {});
    ASSERT_EQ(test::wait_for_job(app.printer_uri("page"), id).state, 9);
    EXPECT_TRUE(test::same_bytes(printout, printer.wait_for_jobs(++jobs).back()));
  }
  // 0 means that the program ended by itself after SIGTERM. One that had to be killed gives 137
  // (128 + 9), and a sanitizer build that finds a leak at exit gives a nonzero status too.
  EXPECT_EQ(app.stop(), 0) << app.log();
}

// Eight clients compete for a printer that takes one job at a time. print_job sends again while
// the answer is busy, so every client should end up with a job id.
TEST(PrinterApp, JobsSentAtOnceArePrintedOneAfterTheOther) {
  test::LoopbackPrinter printer;
  test::AppServer app({"--page-printer=page=socket://127.0.0.1:" + std::to_string(printer.port())});
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  const std::string document = dir.write("listing.c", listing);
  constexpr int clients = 8;
  // Sized before the threads start: each thread writes its own element and the vector never moves,
  // so no lock is needed.
  std::vector<int> ids(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    // i is captured by value because the loop goes on changing it; what is captured by reference
    // outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      ids[i] = test::print_job(app.printer_uri("page"), document, "text/plain", "listing.c", {});
    });
  }
  // Joined before the ids are read, and before an ASSERT can return from the test: destroying a
  // thread that is still joinable would end the whole program.
  for (std::thread& thread : threads) thread.join();
  std::string expected;
  for (int id : ids) {
    ASSERT_GT(id, 0);
    const test::JobState job = test::wait_for_job(app.printer_uri("page"), id);
    ASSERT_EQ(job.state, 9) << job.message;
    expected += formprnt_printout("listing.c", listing, job.created, {"P", "-E"});
  }
  // Each job whole, once, in the order taken (one connection or several).
  std::string received;
  for (const std::string& bytes : printer.wait_for_jobs(1)) received += bytes;
  // Several jobs may share a connection, so the number of entries does not tell when all have
  // arrived; the number of bytes does. 100 waits of 50 ms give them about five seconds.
  for (int waited = 0; received.size() < expected.size() && waited < 100; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    received.clear();
    for (const std::string& bytes : printer.jobs()) received += bytes;
  }
  // Lengths are compared because expected was joined in the order of the threads, which need not
  // be the order in which the app took the jobs.
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_EQ(app.stop(), 0) << app.log();
}

// The folder printer names its file after the job, and the PDF is compared with prn2pdf's drawing
// of the reference printout. The later parts depend on files the earlier ones leave in the folder,
// so their order matters.
TEST(PrinterApp, PdfDriverDrawsWhatPrn2pdfDraws) {
  test::TempDir out;
  test::AppServer app({"--pdf-printer=pdf=folder://" + out.path()});
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  for (const PrintCase& c : print_cases()) {
    SCOPED_TRACE(c.name);
    const int id = test::print_job(app.printer_uri("pdf"), dir.write("document", c.text), "text/plain",
                                   c.job_name, c.attributes);
    const test::JobState job = test::wait_for_job(app.printer_uri("pdf"), id);
    ASSERT_EQ(job.state, 9) << job.message << app.log();
    // The suffix is added to the whole job name: "listing.c" becomes "listing.c.pdf".
    const std::string pdf = out.file(c.job_name + ".pdf");
    EXPECT_TRUE(test::same_bytes(
        prn2pdf_of(formprnt_printout(c.file_name, c.file_text, job.created, c.options)), test::read_file(pdf)));
    // Several cases share the name "listing.c". Without the removal the second of them would get a
    // numbered name, and the read above would find the first one's PDF.
    std::filesystem::remove(pdf);
  }
  const std::string printout = formprnt_printout("a.c", listing, 0, {"P4", "-E"});
  const std::string drawn = prn2pdf_of(printout);
  // The name is also the job name, and so decides the file looked for in the folder.
  struct Document {
    const char* name;
    std::string bytes;
    const char* format;
    std::string expected;
  };
  // All three must give the same PDF: a printout is drawn whether or not its type is told, and a
  // PDF comes out byte for byte as it went in. "saved printout.pdf" stays in the folder for the
  // check of taken names below.
  const Document documents[] = {
      {"saved printout", printout, "application/x-formprnt", drawn},
      {"untyped printout", printout, "application/octet-stream", drawn},
      {"pdf passes through", drawn, "application/pdf", drawn},
  };
  for (const Document& d : documents) {
    SCOPED_TRACE(d.name);
    const int id = test::print_job(app.printer_uri("pdf"), dir.write("doc", d.bytes), d.format, d.name, {});
    const test::JobState job = test::wait_for_job(app.printer_uri("pdf"), id);
    ASSERT_EQ(job.state, 9) << job.message;
    EXPECT_TRUE(test::same_bytes(d.expected, out.read(std::string(d.name) + ".pdf")));
  }
  // The folder keeps every job: a name taken gets a number, and a name that
  // is no file name is made one.
  for (int i = 0; i < 2; ++i) {
    // The name is already taken by the first document above, so the two rounds should give "saved
    // printout (2).pdf" and "saved printout (3).pdf".
    const int id = test::print_job(app.printer_uri("pdf"), dir.write("doc", listing), "text/plain",
                                   "saved printout", {});
    const test::JobState job = test::wait_for_job(app.printer_uri("pdf"), id);
    ASSERT_EQ(job.state, 9) << job.message;
  }
  // The two dots and the slash each turn into an underscore, giving "___report.pdf" inside the
  // folder and not a file in the directory above it.
  const int id = test::print_job(app.printer_uri("pdf"), dir.write("doc", listing), "text/plain",
                                 "../report", {});
  const test::JobState job = test::wait_for_job(app.printer_uri("pdf"), id);
  ASSERT_EQ(job.state, 9) << job.message;
  // Still the drawing of the first document, which shows that neither later job of that name wrote
  // over it.
  EXPECT_EQ(out.read("saved printout.pdf"), drawn);
  EXPECT_EQ(test::pdf_page_count(out.file("saved printout (2).pdf")), 1);
  EXPECT_EQ(test::pdf_page_count(out.file("saved printout (3).pdf")), 1);
  EXPECT_EQ(test::pdf_page_count(out.file("___report.pdf")), 1);
  EXPECT_EQ(app.stop(), 0) << app.log();
}

// Follows a PDF through two programs, from the app to a CUPS scheduler of the test's own and on to
// the loopback printer. The scheduler and its queue have to exist before the app starts.
TEST(PrinterApp, PdfDriverPrintsOnACupsDestination) {
  SKIP_WITHOUT_CUPSD();
  test::TestScheduler cups;
  ASSERT_TRUE(cups.running()) << cups.failure();
  // A raw queue: the PDF reaches the printer behind it as the app sent it.
  test::LoopbackPrinter printer;
  ASSERT_TRUE(cups.add_raw_queue("office", printer.port()));
  // The scheduler's client settings are handed to the app as environment. AppServer drops
  // inherited CUPS_ variables first, so the machine's own settings do not compete with them.
  test::AppServer app({"--pdf-printer=pdf=cups:office"}, cups.client_options().env);
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  const int id = test::print_job(app.printer_uri("pdf"), dir.write("listing.c", listing), "text/plain",
                                 "listing.c", {test::integer_attribute("formprnt-columns", 2)});
  const test::JobState job = test::wait_for_job(app.printer_uri("pdf"), id);
  ASSERT_EQ(job.state, 9) << job.message << app.log();
  // The app's job can be completed once the PDF has been handed over, while the scheduler is still
  // sending it; this second wait covers that.
  ASSERT_TRUE(cups.wait_for_jobs()) << cups.log();
  const std::vector<test::QueueJob> queued = cups.jobs();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].title, "listing.c");
  EXPECT_EQ(queued[0].format, "application/pdf");
  EXPECT_TRUE(test::same_bytes(
      prn2pdf_of(formprnt_printout("listing.c", listing, job.created, {"P", "-E", "-R2"})),
      printer.wait_for_jobs(1).at(0)));
  EXPECT_EQ(app.stop(), 0) << app.log();
}

// Values the app or formprnt refuses must abort the job with a message that tells why, and nothing
// may be printed. The attributes in the table pass the request itself and fail only when the job
// is processed.
TEST(PrinterApp, BadValuesEndTheJobWithTheAttributeNamed) {
  test::LoopbackPrinter printer;
  test::AppServer app({"--page-printer=page=socket://127.0.0.1:" + std::to_string(printer.port())});
  ASSERT_TRUE(app.running()) << app.log();
  test::TempDir dir;
  const std::string document = dir.write("listing.c", listing);
  struct Case {
    const char* name;
    std::vector<test::JobAttribute> attributes;
    std::string message;
  };
  // Left without its closing parenthesis, since only the beginning of the job's message is
  // compared.
  const std::string bad_option = "(formprnt: \xe8\xb5\xb7\xe5\x8b\x95\xe3\x82\xaa\xe3\x83\x97\xe3\x82\xb7"
                                 "\xe3\x83\xa7\xe3\x83\xb3\xe3\x81\x8c\xe3\x81\x8a\xe3\x81\x8b\xe3\x81\x97"
                                 "\xe3\x81\x84";  // 起動オプションがおかしい
  // 11 lies just past the range, while 55 lies between permitted sizes and is refused for not
  // being one of them. The unknown word is expected without formprnt's own message.
  const Case cases[] = {
      {"columns_11", {test::integer_attribute("formprnt-columns", 11)},
       "formprnt-columns 11: not in 0-10 " + bad_option},
      {"size_55", {test::integer_attribute("formprnt-character-size", 55)},
       "formprnt-character-size 55: not one of 0, 35, 45, 50, 60, 70, 90, 105, 120, 140, 180, 210, 240 " +
           bad_option},
      {"header_word", {test::keyword_attribute("formprnt-header-mode", "both")},
       "formprnt-header-mode both: not one of banner, title"},
      // Values each good, a layout formprnt refuses: its own warning.
      {"spacing_too_narrow",
       {test::integer_attribute("formprnt-character-size", 240),
        test::integer_attribute("formprnt-characters-per-line", 600)},
       "formprnt: \xe3\x80\x90\xe8\xad\xa6\xe5\x91\x8a\xe3\x80\x91:\xe5\xad\x97\xe9\x96\x93\xe9\x9a\x94"
       "\xe3\x81\x8c\xe7\x8b\xad\xe3\x81\x99\xe3\x81\x8e\xe3\x81\xbe\xe3\x81\x99"},  // 【警告】:字間隔が狭すぎます
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = test::print_job(app.printer_uri("page"), document, "text/plain", "listing.c", c.attributes);
    ASSERT_GT(id, 0);
    const test::JobState job = test::wait_for_job(app.printer_uri("page"), id);
    EXPECT_EQ(job.state, 8);
    // Cut to the expected length, so whatever follows in the message does not count.
    EXPECT_EQ(job.message.substr(0, c.message.size()), c.message);
  }
  // The standard attributes are refused before the job is accepted.
  std::string error;
  // Here the answer to Print-Job is itself the refusal: no job id, hence 0, and the IPP status in
  // error.
  EXPECT_EQ(test::print_job(app.printer_uri("page"), document, "text/plain", "listing.c",
                            {test::integer_attribute("copies", 1000)}, &error),
            0);
  EXPECT_NE(error.find("client-error-attributes-or-values-not-supported"), std::string::npos) << error;
  // A document that is no text, printout or PDF.
  const int id = test::print_job(app.printer_uri("page"), dir.write("bin", std::string("\x7f" "ELF\0\0\0", 7)),
                                 "application/octet-stream", "bin", {});
  const test::JobState job = test::wait_for_job(app.printer_uri("page"), id);
  EXPECT_EQ(job.state, 8);
  EXPECT_EQ(job.message, "the document is neither text nor a saved printout of formprnt");
  // PAPPL takes raster from every client; these printers have none to print.
  const int raster = test::print_job(app.printer_uri("page"), dir.write("page.pwg", "RaS2PwgR"),
                                     "application/octet-stream", "raster", {});
  const test::JobState raster_job = test::wait_for_job(app.printer_uri("page"), raster);
  EXPECT_EQ(raster_job.state, 8);
  // PAPPL connects to the printer before the job is looked at: not a byte
  // reaches it.
  for (const std::string& received : printer.jobs()) EXPECT_EQ(received, "");
  EXPECT_EQ(app.stop(), 0) << app.log();
}

// The defaults are set over IPP, the program is stopped and started, and only then are jobs sent,
// so what they show was read back from the saved state.
TEST(PrinterApp, PrinterDefaultsApplyAndOutliveARestart) {
  test::LoopbackPrinter printer;
  test::AppServer app({"--page-printer=page=socket://127.0.0.1:" + std::to_string(printer.port())});
  ASSERT_TRUE(app.running()) << app.log();
  EXPECT_EQ(test::set_printer_defaults(app.printer_uri("page"),
                                       {test::integer_attribute("formprnt-columns", 2),
                                        test::boolean_attribute("formprnt-line-numbers", true),
                                        test::keyword_attribute("formprnt-header-mode", "title")}),
            "successful-ok");
  EXPECT_EQ(app.stop(), 0) << app.log();
  // The same AppServer is started again: it keeps its port and state directory, so the printer's
  // URI still holds and the saved defaults are found.
  ASSERT_TRUE(app.start()) << app.log();
  test::TempDir dir;
  const std::string document = dir.write("listing.c", listing);
  // The job's own value wins over the default.
  const struct {
    std::vector<test::JobAttribute> attributes;
    std::vector<std::string> options;
  } cases[] = {
      {{}, {"P", "-E", "-R2", "-N", "-H0"}},
      {{test::integer_attribute("formprnt-columns", 3)}, {"P", "-E", "-R3", "-N", "-H0"}},
  };
  size_t jobs = 0;
  for (const auto& c : cases) {
    const int id = test::print_job(app.printer_uri("page"), document, "text/plain", "listing.c", c.attributes);
    const test::JobState job = test::wait_for_job(app.printer_uri("page"), id);
    ASSERT_EQ(job.state, 9) << job.message;
    EXPECT_TRUE(test::same_bytes(formprnt_printout("listing.c", listing, job.created, c.options),
                                 printer.wait_for_jobs(++jobs).back()));
  }
  EXPECT_EQ(app.stop(), 0) << app.log();
}

}  // namespace
