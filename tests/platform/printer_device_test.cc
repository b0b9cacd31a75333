#include "platform/printer_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "support/test_support.h"

TEST(PrinterDevice, FirstOpenTruncatesRegularFileLaterOpenAppends) {
  test::TempDir dir;
  const std::string path = dir.write("prn", "old contents");
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, path, true));
  printer_write(printer, "setup");
  EXPECT_TRUE(flush_printer(printer));
  close_printer(printer);
  ASSERT_TRUE(open_printer(printer, path, false));
  printer_write(printer, "pages");
  close_printer(printer);
  EXPECT_EQ(test::read_file(path), "setuppages");
}

TEST(PrinterDevice, FailureOfLastBufferedBytesIsSeenAtFlush) {
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, "/dev/full", true));
  printer_write(printer, "a few bytes that stay in the buffer");
  EXPECT_FALSE(printer.write_failed);
  EXPECT_FALSE(flush_printer(printer));
  EXPECT_TRUE(printer.write_failed);
  close_printer(printer);
}

TEST(PrinterDevice, DirectoryOrMissingParentCannotBeOpened) {
  test::TempDir dir;
  PrinterStream printer;
  EXPECT_FALSE(open_printer(printer, dir.path(), true));
  EXPECT_EQ(printer.file, nullptr);
  EXPECT_FALSE(open_printer(printer, dir.file("missing/prn"), true));
}

TEST(PrinterDevice, FifoIsOpenedWithoutTruncation) {
  test::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader must be there before a FIFO opens for writing.
  std::FILE* reader = nullptr;
  std::thread open_reader([&] { reader = std::fopen(fifo.c_str(), "rb"); });
  PrinterStream printer;
  ASSERT_TRUE(open_printer(printer, fifo, true));
  open_reader.join();
  printer_write(printer, "bytes");
  close_printer(printer);
  char buf[16] = {};
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, reader), 5u);
  std::fclose(reader);
}
