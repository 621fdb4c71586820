#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/virtual_microphone.h"

// Starts a program as a desktop host does: a child process with pipes on its
// standard streams, lines read from its standard output as they come, each
// with the time it arrived.
namespace tarnwick::speech::e2e {

struct TimedLine {
  Clock::time_point at;
  std::string text;
};

struct Exit {
  bool exited = false;  // by itself, not by a signal or our kill
  int status = -1;
  // Resource use of the child, from wait4.
  double cpuSeconds = 0;
  long peakRssKilobytes = 0;
};

class HostProcess {
 public:
  // `environment` entries are added to (or replace) our own environment.
  HostProcess(const std::vector<std::string>& arguments,
              const std::map<std::string, std::string>& environment);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  Clock::time_point startedAt() const { return started_; }

  void sendLine(const std::string& line);
  void closeStdin();

  // Waits until a line of standard output contains `text`; its index.
  std::optional<size_t> waitForLine(const std::string& text, double timeoutSeconds);
  std::vector<TimedLine> lines() const;
  std::string stderrText() const;

  // Waits for the exit (killing the child after the time) and for the ends
  // of its output streams.
  Exit wait(double timeoutSeconds);

 private:
  void readStdout();
  void readStderr();

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  Clock::time_point started_;
  std::optional<Exit> exit_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TimedLine> lines_;
  std::string partial_;
  std::string stderrText_;
  std::thread stdoutReader_;
  std::thread stderrReader_;
};

}  // namespace tarnwick::speech::e2e
