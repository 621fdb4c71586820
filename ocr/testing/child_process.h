// Starts an executable as a host application does: with pipes on its three
// standard streams, and reads what it writes until it exits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ocr::testing {

struct ChildOptions {
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // NAME=value, added to this process's
  std::string workingDirectory;          // empty: this process's
  bool dropRootPrivileges = false;       // run as "nobody" when started as root
  // From the start: a child still running then is killed and the test fails,
  // so that a hang costs one test, not the whole run.
  double timeoutSeconds = 120;
};

struct ChildResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;  // killed by the harness
};

class ChildProcess {
 public:
  ChildProcess(const std::string& executable, const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes to the child's standard input; a child that has stopped reading
  // is not an error, nor one that has not read it all by the time limit.
  void writeInput(std::string_view bytes);
  void closeInput();
  // True once the child has ended, without waiting for it.
  bool hasExited();
  // Closes standard input, reads both outputs to their end, waits for exit;
  // past the time limit, kills the child and records a test failure.
  ChildResult finish();

 private:
  // Milliseconds left until the time limit, at least 0.
  int millisecondsLeft() const;
  void killForTimeout();

  std::string executable_;
  double timeoutSeconds_ = 0;
  std::chrono::steady_clock::time_point started_;
  bool timedOut_ = false;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool reaped_ = false;
  int waitStatus_ = 0;
};

// Runs the executable to its end with `input` on standard input.
ChildResult runChild(const std::string& executable, const ChildOptions& options,
                     std::string_view input = {});

std::string readWholeFile(const std::string& path);

}  // namespace tarnwick::ocr::testing
