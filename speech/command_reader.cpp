/*
 * Turns the bytes of a descriptor into calls for each stop command. readCommands feeds every block
 * it reads to a LineSplitter and takes the finished lines out before the next read, which keeps
 * the buffer small. commandReader runs this loop on standard input and posts its actions to the
 * main queue, where the session is used.
 */
#include "command_reader.h"

#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>

#include "platform/main_queue.h"
#include "process.h"
#include "session.h"

namespace tarnwick::speech {

void LineSplitter::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t lineFeed = bytes.find('\n');
    const std::string_view part = bytes.substr(0, lineFeed);
    // current_ never grows past the limit, so this cannot wrap. With 4090 bytes held and 10
    // arriving, 6 are kept, the rest is dropped and cut_ is set.
    const size_t room = kMaxLineBytes - current_.size();
    current_.append(part.substr(0, room));
    cut_ = cut_ || part.size() > room;
    if (lineFeed == std::string_view::npos) return;
    endLine();
    bytes.remove_prefix(lineFeed + 1);
  }
}

void LineSplitter::endLine() {
  // The carriage return is judged only once the line feed is here, so a pair split across two
  // reads is still removed whole.
  if (!cut_ && !current_.empty() && current_.back() == '\r') current_.pop_back();
  lines_.push_back(std::move(current_));
  // A moved-from string has an unspecified value, so it is emptied before the next line.
  current_.clear();
  cut_ = false;
}

std::optional<std::string> LineSplitter::nextLine() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::optional<std::string> LineSplitter::lastLine() {
  // Input that ends with a line feed leaves nothing here, so no extra empty line appears.
  if (current_.empty()) return std::nullopt;
  std::string line;
  line.swap(current_);
  cut_ = false;
  return line;
}

size_t LineSplitter::bufferedBytes() const {
  size_t bytes = current_.size();
  for (const std::string& line : lines_) bytes += line.size();
  return bytes;
}

std::string withInvalidUtf8Replaced(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 codePoint;
    // The macro moves offset forward by at least one byte, even on bad input, so the loop ends.
    U8_NEXT_OR_FFFD(data, offset, length, codePoint);
    uint8_t encoded[U8_MAX_LENGTH];
    int32_t encodedLength = 0;
    UBool unused = false;
    U8_APPEND(encoded, encodedLength, U8_MAX_LENGTH, codePoint, unused);
    (void)unused;
    text.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(encodedLength));
  }
  return text;
}

bool isStopCommand(std::string_view line) { return line == "stop"; }

void readCommands(int descriptor, const std::function<void()>& onStop) {
  auto handleLine = [&onStop](const std::string& bytes) {
    if (isStopCommand(withInvalidUtf8Replaced(bytes))) onStop();
  };
  LineSplitter splitter;
  char buffer[4096];
  for (;;) {
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // A read error (standard input closed, or never opened) is the end of input.
    if (count <= 0) break;
    splitter.append(std::string_view(buffer, static_cast<size_t>(count)));
    while (auto line = splitter.nextLine()) handleLine(*line);
  }
  if (auto line = splitter.lastLine()) handleLine(*line);
}

void commandReader() {
  readCommands(STDIN_FILENO, [] { platform::mainQueue().post([] { session->stop(); }); });
  // Reached only after the input has ended, so cancel() is posted after every stop().
  platform::mainQueue().post([] { session->cancel(); });
}

}  // namespace tarnwick::speech
