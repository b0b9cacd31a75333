#include "platform/printer_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A sink that keeps what it was handed, where the bytes stood, and fails
// from the send numbered fail_at (1 for the first; 0: never) or in the drain.
struct Record {
  std::string bytes;
  std::vector<const char*> starts;  // where each block handed over stood
  std::vector<std::size_t> sizes;
  int drains = 0;
};

class RecordingSink final : public PrinterSink {
 public:
  RecordingSink(Record& record, int held, int fail_at, bool fail_drain = false)
      : record_(record), held_(held), fail_at_(fail_at), fail_drain_(fail_drain) {}
  int blocks_held() const override { return held_; }
  bool send(const char* data, std::size_t size) override {
    record_.starts.push_back(data);
    record_.sizes.push_back(size);
    if (fail_at_ != 0 && static_cast<int>(record_.sizes.size()) >= fail_at_) return false;
    record_.bytes.append(data, size);
    return true;
  }
  bool drain() override {
    ++record_.drains;
    return !fail_drain_;
  }
  std::string failure() const override { return "Input/output error"; }

 private:
  Record& record_;
  int held_;
  int fail_at_;
  bool fail_drain_;
};

std::string numbered_bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

TEST(PrinterStream, FullBlocksGoToTheSinkWhereTheyStandTurnByTurn) {
  struct Case {
    const char* name;
    int held;  // blocks the sink holds: the stream has one more
  };
  const Case cases[] = {
      {"sink_done_at_once", 0}, {"sink_holding_one", 1}, {"sink_holding_three", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    const std::string bytes = numbered_bytes(4 * 4096 * 5 + 123);
    {
      PrinterStream printer;
      attach_sink(printer, std::make_unique<RecordingSink>(record, c.held, 0), 4096);
      printer_write(printer, bytes.substr(0, 5000));  // across a block's end
      for (std::size_t i = 5000; i < bytes.size(); ++i) printer_put(printer, bytes[i]);
      ASSERT_EQ(record.sizes.size(), bytes.size() / 4096);
      EXPECT_TRUE(flush_printer(printer));
      EXPECT_FALSE(printer.write_failed);
      // Every full block whole; the flush hands over the rest.
      for (std::size_t i = 0; i + 1 < record.sizes.size(); ++i) EXPECT_EQ(record.sizes[i], 4096u);
      EXPECT_EQ(record.sizes.back(), bytes.size() % 4096);
      // The blocks themselves, none of them copied, in turn: a block comes
      // back only after the sink was handed as many others as it holds.
      const int blocks = c.held + 1;
      for (std::size_t i = 0; i < record.starts.size(); ++i) {
        EXPECT_EQ(record.starts[i], printer.blocks[i % blocks].get()) << "block " << i;
      }
    }
    EXPECT_EQ(record.bytes, bytes);
  }
}

TEST(PrinterStream, RoomThatDoesNotFitHandsTheBlockOverShort) {
  Record record;
  PrinterStream printer;
  attach_sink(printer, std::make_unique<RecordingSink>(record, 1, 0), 4096);
  printer_write(printer, std::string(4000, 'x'));
  // A line of up to 200 bytes no longer fits: the 4000 bytes go first.
  char* out = printer_room(printer, 200);
  ASSERT_EQ(record.sizes, std::vector<std::size_t>{4000});
  EXPECT_EQ(out, printer.blocks[1].get());
  out[0] = 'y';
  out[1] = '\n';
  printer.out = out + 2;
  // Room that fits leaves the block where it is.
  EXPECT_EQ(printer_room(printer, 4094), out + 2);
  EXPECT_TRUE(flush_printer(printer));
  EXPECT_EQ(record.bytes, std::string(4000, 'x') + "y\n");
}

// One failure rule for every sink: the first failure is kept with its
// reason, every later byte is dropped, and the sink is not asked again.
TEST(PrinterStream, FirstFailureIsKeptAndLaterBytesAreDroppedWithoutTheSink) {
  struct Case {
    const char* name;
    int fail_at;
    bool fail_drain;
    std::size_t sends;  // what the sink was handed in all
    std::size_t taken;  // the bytes it took before the failure
  };
  const Case cases[] = {
      {"first_block", 1, false, 1, 0},
      {"second_block", 2, false, 2, 4096},
      {"only_the_drain", 0, true, 4, 3 * 4096 + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    PrinterStream printer;
    attach_sink(printer, std::make_unique<RecordingSink>(record, 1, c.fail_at, c.fail_drain), 4096);
    printer_write(printer, std::string(3 * 4096 + 100, 'x'));
    EXPECT_FALSE(flush_printer(printer));
    EXPECT_TRUE(printer.write_failed);
    EXPECT_EQ(printer.failure, "Input/output error");
    printer_write(printer, std::string(5 * 4096, 'z'));
    EXPECT_FALSE(flush_printer(printer));
    EXPECT_EQ(record.sizes.size(), c.sends);
    EXPECT_EQ(record.bytes.size(), c.taken);
    EXPECT_EQ(record.bytes.find('z'), std::string::npos);
    // A stream given a sink again starts without the failure.
    Record next;
    attach_sink(printer, std::make_unique<RecordingSink>(next, 0, 0), 4096);
    EXPECT_FALSE(printer.write_failed);
    EXPECT_EQ(printer.failure, "");
    printer_write(printer, "ok");
    EXPECT_TRUE(flush_printer(printer));
    EXPECT_EQ(next.bytes, "ok");
  }
}

}  // namespace
