#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Standard input of the helper: command lines from the host.
namespace tarnwick::speech {

// Cuts a byte stream into lines. A line feed, or a carriage return followed by
// a line feed, ends a line and is removed; a last line without a terminator
// still counts once the input has ended.
//
// A line longer than kMaxLineBytes comes out as its first kMaxLineBytes bytes:
// no command is near that long, and a host that writes without line feeds
// (`cat /dev/zero`) must not make the helper hold all it wrote.
class LineSplitter {
 public:
  static constexpr size_t kMaxLineBytes = 4096;

  void append(std::string_view bytes);
  // The next complete line, without its terminator.
  std::optional<std::string> nextLine();
  // After the end of input: what is left as a last line, if anything.
  std::optional<std::string> lastLine();

  // What the splitter holds now: complete lines not yet taken and the line
  // being read.
  size_t bufferedBytes() const;

 private:
  void endLine();

  std::deque<std::string> lines_;
  std::string current_;
  bool cut_ = false;  // current_ holds only the beginning of its line
};

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string withInvalidUtf8Replaced(std::string_view bytes);

// True only for the exact line "stop": case, spaces and further text count.
bool isStopCommand(std::string_view line);

// Reads `descriptor` to its end (or a read error) and calls `onStop` once for
// every "stop" line, in order; a last line without a terminator counts.
void readCommands(int descriptor, const std::function<void()>& onStop);

// The command reader's thread body: reads standard input line by line, posts
// stop() to the main queue for every "stop" line and cancel() at the end of
// input, then ends. It never touches the session itself.
void commandReader();

}  // namespace tarnwick::speech
