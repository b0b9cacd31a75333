#include "platform/printer_device.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <future>
#include <thread>

#include "support/test_support.h"

TEST(PrinterDevice, FirstOpenTruncatesRegularFileLaterOpenWritesOn) {
  test::TempDir dir;
  const std::string path = dir.write("prn", "old contents");
  PrinterDevice device(path);
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "setup");
  EXPECT_TRUE(flush_printer(printer));
  close_printer(printer);
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "pages");
  close_printer(printer);
  EXPECT_EQ(test::read_file(path), "setuppages");
  // The next run starts the file again.
  release_printer_device(device);
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "next");
  close_printer(printer);
  EXPECT_EQ(test::read_file(path), "next");
}

TEST(PrinterDevice, FailureOfLastBufferedBytesIsSeenAtFlushWithTheSystemsReason) {
  PrinterDevice device("/dev/full");
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "a few bytes that stay in the buffer");
  EXPECT_FALSE(printer.write_failed);
  EXPECT_FALSE(flush_printer(printer));
  EXPECT_TRUE(printer.write_failed);
  EXPECT_EQ(printer.failure, "No space left on device");
  close_printer(printer);
  // A fresh open starts without an error.
  ASSERT_TRUE(open_printer(printer, device));
  EXPECT_FALSE(printer.write_failed);
}

// Into a regular file the stream's thread writes a block at a time while
// the next ones fill; what a flush returns from is in the file.
TEST(PrinterDevice, BytesGoOutInBlocksAndAreInTheFileAfterTheFlush) {
  test::TempDir dir;
  const std::string path = dir.file("prn");
  PrinterDevice device(path);
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, device));
  ASSERT_GT(printer.sink->blocks_held(), 0);  // the thread's
  const std::size_t block = printer_block_size;
  // Up to a block stays in the stream.
  const std::string part(block - 1, 'x');
  printer_write(printer, part);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  // More goes to the thread a block at a time, in order.
  std::string all = part;
  for (int i = 0; i < 5; ++i) {
    const std::string more(block / 3, static_cast<char>('a' + i));
    printer_write(printer, more);
    all += more;
  }
  EXPECT_TRUE(flush_printer(printer));
  EXPECT_EQ(test::read_file(path), all);
  close_printer(printer);
  EXPECT_FALSE(printer_is_open(printer));
  EXPECT_EQ(test::read_file(path), all);
  // Blocks may go into the file in any order, each at its place: many of
  // them, in two opens, are the bytes in order, the second after the first.
  for (int open = 0; open < 2; ++open) {
    ASSERT_TRUE(open_printer(printer, device));
    for (int i = 0; i < 3000; ++i) {
      const std::string line = std::to_string(open) + " line " + std::to_string(i) + "\n";
      printer_write(printer, line + std::string(static_cast<std::size_t>(i % 400), '-'));
      all += line + std::string(static_cast<std::size_t>(i % 400), '-');
    }
    close_printer(printer);
  }
  EXPECT_TRUE(test::same_bytes(all, test::read_file(path)));
}

// A write of the thread that fails (here beyond a file size limit) fails
// the stream: seen at the flush at the latest.
TEST(PrinterDevice, FailureOfTheWritingThreadIsSeenAtFlush) {
  test::TempDir dir;
  const std::string path = dir.file("prn");
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  struct rlimit limit = old_limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  {
    PrinterDevice device(path);
    PrinterStream printer;
    ASSERT_TRUE(open_printer(printer, device));
    ASSERT_GT(printer.sink->blocks_held(), 0);
    // One block goes to the thread and the write returns at once; the
    // thread's failure comes out at the flush.
    printer_write(printer, std::string(printer_block_size + 10, 'x'));
    EXPECT_FALSE(printer.write_failed);
    EXPECT_FALSE(flush_printer(printer));
    EXPECT_TRUE(printer.write_failed);
    EXPECT_EQ(printer.failure, "File too large");
    close_printer(printer);
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_LE(test::read_file(path).size(), 4096u);
}

TEST(PrinterDevice, DirectoryOrMissingParentCannotBeOpened) {
  test::TempDir dir;
  PrinterStream printer;
  PrinterDevice directory(dir.path());
  EXPECT_FALSE(open_printer(printer, directory));
  EXPECT_FALSE(printer_is_open(printer));
  PrinterDevice missing(dir.file("missing/prn"));
  EXPECT_FALSE(open_printer(printer, missing));
  EXPECT_FALSE(printer_is_open(printer));
}

TEST(PrinterDevice, ProtectedFileByAnyNameIsRefusedUntouched) {
  struct Case {
    const char* name;
    const char* printer;  // the name the printer path gives the file
    void (*link)(const std::string& file, const std::string& printer);
  };
  const Case cases[] = {
      {"same_name", "notes.txt", nullptr},
      {"symbolic_link", "prn",
       [](const std::string& file, const std::string& printer) {
         ASSERT_EQ(symlink(file.c_str(), printer.c_str()), 0);
       }},
      {"hard_link", "prn",
       [](const std::string& file, const std::string& printer) {
         ASSERT_EQ(link(file.c_str(), printer.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string file = dir.write("notes.txt", "keep me\n");
    dir.write("other.txt", "other\n");
    if (c.link != nullptr) c.link(file, dir.file(c.printer));
    PrinterDevice device(dir.file(c.printer));
    device.protected_paths = {dir.file("other.txt"), dir.file("missing.txt"), file};
    PrinterStream printer;
    EXPECT_FALSE(open_printer(printer, device));
    EXPECT_FALSE(printer_is_open(printer));
    EXPECT_EQ(test::read_file(file), "keep me\n");
    // Any other file is the printer as usual.
    PrinterDevice other(dir.file("other.txt"));
    other.protected_paths = {file};
    EXPECT_TRUE(open_printer(printer, other));
    close_printer(printer);
    EXPECT_EQ(test::read_file(dir.file("other.txt")), "");
  }
}

TEST(PrinterDevice, SecondRunWaitsForTheFirstToRelease) {
  test::TempDir dir;
  const std::string path = dir.file("prn");
  PrinterDevice first(path);
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, first));
  printer_write(printer, "first run");
  close_printer(printer);
  std::promise<void> opened;
  std::future<void> second_opened = opened.get_future();
  std::thread second([&] {
    PrinterDevice device(path);
    PrinterStream stream;
    EXPECT_TRUE(open_printer(stream, device));
    opened.set_value();
    printer_write(stream, "second run");
    close_printer(stream);
  });
  // The lock is the file's: a run in the same process waits all the same.
  EXPECT_EQ(second_opened.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(test::read_file(path), "first run");
  ASSERT_TRUE(open_printer(printer, first));
  printer_write(printer, ", pages");
  close_printer(printer);
  release_printer_device(first);
  second.join();
  EXPECT_EQ(test::read_file(path), "second run");
}

TEST(PrinterDevice, FifoIsOpenedOnceForTheWholeRun) {
  test::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader must be there before a FIFO opens for writing.
  std::string received;
  std::thread reader([&] { received = test::read_file(fifo); });
  PrinterDevice device(fifo);
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "setup,");
  close_printer(printer);
  // The reader has not seen the end: a second open has no reader to wait for.
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "pages");
  close_printer(printer);
  release_printer_device(device);
  reader.join();
  EXPECT_EQ(received, "setup,pages");
}
