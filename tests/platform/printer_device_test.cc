#include "platform/printer_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(PrinterDevice, FailureOfLastBufferedBytesIsSeenAtFlush) {
  PrinterDevice device("/dev/full");
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, device));
  printer_write(printer, "a few bytes that stay in the buffer");
  EXPECT_FALSE(printer.write_failed);
  EXPECT_FALSE(flush_printer(printer));
  EXPECT_TRUE(printer.write_failed);
  close_printer(printer);
  // A fresh open starts without an error.
  ASSERT_TRUE(open_printer(printer, device));
  EXPECT_FALSE(printer.write_failed);
}

TEST(PrinterDevice, BytesGoOutInWritesOfTheWholeBuffer) {
  test::TempDir dir;
  const std::string path = dir.file("prn");
  PrinterDevice device(path);
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, device));
  // Everything up to the buffer's size stays in the stream.
  const std::string page(printer_buffer_size - 1, 'x');
  printer_write(printer, page);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  printer_write(printer, "yz");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_GE(st.st_size, static_cast<off_t>(printer_buffer_size));
  close_printer(printer);
  EXPECT_EQ(test::read_file(path), page + "yz");
}

TEST(PrinterDevice, DirectoryOrMissingParentCannotBeOpened) {
  test::TempDir dir;
  PrinterStream printer;
  PrinterDevice directory(dir.path());
  EXPECT_FALSE(open_printer(printer, directory));
  EXPECT_EQ(printer.file, nullptr);
  PrinterDevice missing(dir.file("missing/prn"));
  EXPECT_FALSE(open_printer(printer, missing));
  EXPECT_EQ(printer.file, nullptr);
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
    EXPECT_EQ(printer.file, nullptr);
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
