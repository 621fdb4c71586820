/*
 * Tests the command reader in layers: the splitter on chunks of text, the read loop on a real
 * pipe, and the command check and UTF-8 repair on single strings. Particular care goes to overlong
 * lines, which must stay within the byte limit and leave the lines after them intact.
 */
#include "command_reader.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <unistd.h>

namespace tarnwick::speech {
namespace {

// Takes the finished lines after each chunk and the remainder at the end, the same order of calls
// as in readCommands.
std::vector<std::string> linesOf(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    splitter.append(chunk);
    while (auto line = splitter.nextLine()) lines.push_back(*line);
  }
  if (auto line = splitter.lastLine()) lines.push_back(*line);
  return lines;
}

struct SplitCase {
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
  // Names the case in test listings.
  friend void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.chunks);
  }
};

class LineSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitting, CutsAtLineFeedsAndCarriageReturnLineFeeds) {
  EXPECT_EQ(linesOf(GetParam().chunks), GetParam().lines);
}

// In the case split across reads, "stop\r" waits in the buffer until the third chunk brings the
// line feed. Both terminator bytes then go, and "x" is left as the last line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSplitting,
    ::testing::Values(SplitCase{{"stop\n"}, {"stop"}}, SplitCase{{"stop\r\n"}, {"stop"}},
                      SplitCase{{"stop"}, {"stop"}},  // a last line without terminator counts
                      SplitCase{{"st", "op\r", "\nx"}, {"stop", "x"}},  // split across reads
                      SplitCase{{"\n\n"}, {"", ""}},
                      SplitCase{{"a\rb\n"}, {"a\rb"}},        // a lone carriage return stays
                      SplitCase{{"stop\r\r\n"}, {"stop\r"}},  // only one is removed
                      SplitCase{{""}, {}}, SplitCase{{"one\ntwo\n"}, {"one", "two"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LineSplitting, HoldsOnlyTheBeginningOfAnOverlongLine) {
  // A host that writes without line feeds, as `cat /dev/zero` does: the
  // splitter used to hold every byte and search all of them again at each read.
  LineSplitter splitter;
  const std::string block(4096, '\0');
  for (int read = 0; read < 4096; ++read) {  // 16 MiB
    splitter.append(block);
    ASSERT_LE(splitter.bufferedBytes(), LineSplitter::kMaxLineBytes);
  }
  // The buffer is already full, so the carriage return is dropped as surplus and the line feed
  // ends the overlong line.
  splitter.append("\r\nstop\n");
  std::optional<std::string> overlong = splitter.nextLine();
  ASSERT_TRUE(overlong);
  EXPECT_EQ(*overlong, std::string(LineSplitter::kMaxLineBytes, '\0'));
  EXPECT_EQ(splitter.nextLine(), "stop") << "the lines after it are read as usual";
}

TEST(LineSplitting, KeepsLinesUpToTheLimitWhole) {
  const std::string longest(LineSplitter::kMaxLineBytes, 'x');
  // A full line keeps all its bytes whether a carriage return, a "y" or an unterminated "yz"
  // follows; those bytes are beyond the limit and dropped.
  EXPECT_EQ(linesOf({longest + "\r\n", longest + "y\n", longest + "yz"}),
            (std::vector<std::string>{longest, longest, longest}));
}

TEST(ReadCommands, CountsEveryStopLineOfADescriptorAfterAnOverlongLine) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The blocks add up to 4 MiB, more than a pipe normally holds. Writing them on the reading
  // thread would block before readCommands could start.
  std::thread writer([in = ends[1]] {
    const std::string block(65536, 'a');
    for (int index = 0; index < 64; ++index) (void)!write(in, block.data(), block.size());
    const std::string commands = "\nstop\nstop\r\nSTOP\nstop";
    (void)!write(in, commands.data(), commands.size());
    // Closing the write end gives the reader its end of input; without it readCommands would wait
    // forever.
    close(in);
  });
  int stops = 0;
  readCommands(ends[0], [&stops] { ++stops; });
  writer.join();
  close(ends[0]);
  // The first line feed ends the overlong line. Then "stop", "stop\r\n" and the unterminated
  // "stop" count, while "STOP" does not.
  EXPECT_EQ(stops, 3);
}

TEST(StopCommand, OnlyTheExactLineCounts) {
  EXPECT_TRUE(isStopCommand("stop"));
  for (const char* line :
       {"STOP", "Stop", " stop", "stop ", "stop now", "", "sto", "stop\r", "\xEF\xBB\xBFstop"}) {
    EXPECT_FALSE(isStopCommand(line)) << line;
  }
}

TEST(InvalidUtf8, IsReplacedNotRejected) {
  EXPECT_EQ(withInvalidUtf8Replaced("stop"), "stop");
  EXPECT_EQ(withInvalidUtf8Replaced("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(withInvalidUtf8Replaced("a\xFF"
                                    "b"),
            "a\xEF\xBF\xBD"
            "b");
  // The cut sequence becomes a single U+FFFD here, not one for each byte.
  EXPECT_EQ(withInvalidUtf8Replaced("cut \xE4\xBD"), "cut \xEF\xBF\xBD");
  // The length is given because a plain literal would end at the NUL byte.
  EXPECT_EQ(withInvalidUtf8Replaced(std::string("nul\0x", 5)), std::string("nul\0x", 5));
}

}  // namespace
}  // namespace tarnwick::speech
