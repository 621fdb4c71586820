#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Starts a program as a desktop host does: a child process with pipes on its
// three standard streams. A thread of its own reads both output pipes as the
// child writes, so every line carries the time it arrived even while the
// caller is busy elsewhere (feeding a microphone, say).
namespace tarnwick::speech::testing {

using Clock = std::chrono::steady_clock;

struct TimedLine {
  Clock::time_point at;
  std::string text;
};

struct ChildExit {
  bool exited = false;    // ended by exit, not by a signal or the harness
  int status = -1;        // exit status when `exited`
  int signal = 0;         // the signal that ended it, if one did
  bool timedOut = false;  // the harness had to kill it
  double seconds = 0;     // from start to exit
  // Resource use of the child.
  double cpuSeconds = 0;
  long peakRssKilobytes = 0;
};

class ChildProcess {
 public:
  struct Options {
    // Added to (or replacing) the harness's own environment.
    std::map<std::string, std::string> environment;
    // Variables of the harness's environment that the child does not get.
    std::vector<std::string> withoutEnvironmentPrefixes;
    bool closeStdinAtStart = false;   // standard input already at its end at launch
    bool closeStdoutAtStart = false;  // the host has closed its end of standard output
    // The child's end of standard output is non-blocking, as some event-loop
    // hosts hand it over: a write to a full pipe is refused or cut short.
    bool nonBlockingStdout = false;
  };

  // `arguments` start with the executable's path. Throws when the process
  // cannot be started.
  ChildProcess(const std::vector<std::string>& arguments, Options options);
  // With only `environment` set in its options.
  ChildProcess(const std::vector<std::string>& arguments,
               std::map<std::string, std::string> environment);
  // Kills a child that is still running.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  Clock::time_point startedAt() const { return started_; }
  pid_t pid() const { return pid_; }
  double secondsSinceStart() const;

  // Writes all of `bytes`, or what the child still takes once it has gone.
  void send(std::string_view bytes);
  void sendLine(const std::string& line) { send(line + "\n"); }
  void closeStdin();
  // The host stops reading: its end of the standard-output pipe is closed.
  void closeStdout();

  // Waits until standard output holds more than `count` complete lines, or
  // has ended; false after the time or at the end of the output.
  bool waitForLineCount(size_t count, double timeoutSeconds);
  // Waits until a line of standard output contains `text`; its index.
  std::optional<size_t> waitForLine(const std::string& text, double timeoutSeconds);
  // Complete lines so far; once the output has ended, a trailing fragment
  // without a line feed is the last entry.
  std::vector<TimedLine> lines() const;
  std::string stdoutText() const;
  std::string stderrText() const;

  // Waits for the exit (killing the child after the time) and for the ends
  // of its output streams.
  ChildExit wait(double timeoutSeconds);

 private:
  void readOutputs();
  void wake();

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;  // owned by the reader thread once it runs
  int stderr_ = -1;  // owned by the reader thread once it runs
  int wake_ = -1;    // an eventfd that interrupts the reader's poll
  Clock::time_point started_;
  std::optional<ChildExit> exit_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stdoutCloseRequested_ = false;
  bool stdoutOpen_ = true;
  bool outputsEnded_ = false;
  std::string stdoutText_;
  std::vector<TimedLine> lines_;
  std::string partial_;
  std::string stderrText_;
  std::thread reader_;
};

// What a child wrote, for a failure message: its lines of standard output,
// then its standard error.
std::string describe(const ChildProcess& child);

}  // namespace tarnwick::speech::testing
