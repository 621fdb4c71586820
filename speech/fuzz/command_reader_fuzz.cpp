// The command reader fed arbitrary bytes through a real pipe, in chunks the
// input chooses: it must count exactly the "stop" lines that the line rules
// give, however the bytes are cut, and never fail on what it reads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_reader.h"

namespace {

using namespace tarnwick::speech;

// What a pipe holds by default on Linux.
constexpr size_t kPipeBufferBytes = 65536;

// The line rules stated plainly: cut at each line feed, drop one carriage
// return before it, keep a last line without a terminator, keep only the
// beginning of an overlong line.
std::vector<std::string> referenceLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lineFeed = bytes.find('\n', start);
    if (lineFeed == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start, LineSplitter::kMaxLineBytes));
      break;
    }
    std::string line(bytes.substr(start, lineFeed - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line.substr(0, LineSplitter::kMaxLineBytes));
    start = lineFeed + 1;
  }
  return lines;
}

bool isWellFormedUtf8(const std::string& text) { return withInvalidUtf8Replaced(text) == text; }

// The splitter fed in pieces whose sizes come from `cuts`.
std::vector<std::string> splitInPieces(std::string_view bytes, std::string_view cuts) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  size_t offset = 0;
  for (size_t index = 0; offset < bytes.size(); ++index) {
    size_t size = cuts.empty() ? bytes.size() : 1 + static_cast<uint8_t>(cuts[index % cuts.size()]);
    std::string_view piece = bytes.substr(offset, size);
    offset += piece.size();
    splitter.append(piece);
    while (auto line = splitter.nextLine()) lines.push_back(*line);
  }
  if (auto line = splitter.lastLine()) lines.push_back(*line);
  return lines;
}

// The bytes through a pipe; the input fits in the pipe's buffer, so it is all
// written before reading and no second thread is needed.
int stopsReadFromPipe(std::string_view bytes) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = write(ends[1], bytes.data() + written, bytes.size() - written);
    if (count <= 0) std::abort();
    written += static_cast<size_t>(count);
  }
  close(ends[1]);
  int stops = 0;
  readCommands(ends[0], [&stops] { ++stops; });
  close(ends[0]);
  return stops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kPipeBufferBytes) return -1;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // The first bytes choose how the rest is cut into reads.
  const size_t cutCount = size == 0 ? 0 : static_cast<uint8_t>(all[0]) % 8;
  if (size < 1 + cutCount) return 0;
  std::string_view cuts = all.substr(1, cutCount);
  std::string_view bytes = all.substr(1 + cutCount);

  const std::vector<std::string> expected = referenceLines(bytes);
  if (splitInPieces(bytes, cuts) != expected) std::abort();
  if (splitInPieces(bytes, {}) != expected) std::abort();

  int expectedStops = 0;
  for (const std::string& line : expected) {
    const std::string text = withInvalidUtf8Replaced(line);
    if (!isWellFormedUtf8(text)) std::abort();
    if (isWellFormedUtf8(line) && text != line) std::abort();
    if (isStopCommand(text) != (line == "stop")) std::abort();
    expectedStops += line == "stop";
  }
  if (stopsReadFromPipe(bytes) != expectedStops) std::abort();
  return 0;
}
