#include "command_reader.h"

#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>

#include "platform/main_queue.h"
#include "process.h"
#include "session.h"

namespace tarnwick::speech {

void LineSplitter::append(std::string_view bytes) { pending_.append(bytes); }

std::optional<std::string> LineSplitter::nextLine() {
  std::string::size_type lineFeed = pending_.find('\n');
  if (lineFeed == std::string::npos) return std::nullopt;
  std::string line = pending_.substr(0, lineFeed);
  pending_.erase(0, lineFeed + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> LineSplitter::lastLine() {
  if (pending_.empty()) return std::nullopt;
  std::string line;
  line.swap(pending_);
  return line;
}

std::string withInvalidUtf8Replaced(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 codePoint;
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
  platform::mainQueue().post([] { session->cancel(); });
}

}  // namespace tarnwick::speech
