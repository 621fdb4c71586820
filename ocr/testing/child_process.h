// Starts an executable as a host application does: with pipes on its three
// standard streams, and reads what it writes until it exits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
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
  // so that a hang costs one test, not the whole run. (A host's own patience,
  // HostConditions::timeout, replaces it where a test sets one.)
  double timeoutSeconds = 120;
};

// What the host or the machine imposes on a child beyond its options: a
// memory limit, a standard output that fails, a host that stops listening or
// stops waiting.
struct HostConditions {
  std::uint64_t addressSpaceLimit = 0;  // bytes of virtual memory (RLIMIT_AS); 0: none
  // Empty: standard output is a pipe the harness reads. Otherwise the child's
  // standard output is this file, opened for writing (e.g. /dev/full).
  std::string standardOutputFile;
  // The harness closes its end of the standard-output pipe once it has read
  // this many bytes, as a host that stops listening does; 0 closes it before
  // the child writes anything.
  std::size_t standardOutputLimit = SIZE_MAX;
  // A child still running this long after `finish` began is killed and
  // reported as timed out; zero leaves the harness's own limit in force.
  std::chrono::milliseconds timeout{0};
};

struct ChildResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;  // killed by the harness
  long peakRssKb = 0;     // the child's largest resident set, from wait4
};

class ChildProcess {
 public:
  ChildProcess(const std::string& executable, const ChildOptions& options,
               const HostConditions& conditions = {});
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
  // past the harness's time limit, kills the child and records a test failure.
  ChildResult finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool reaped_ = false;
  int waitStatus_ = 0;
  long peakRssKb_ = 0;
  std::size_t outputLimit_;
  std::chrono::milliseconds timeout_;
  std::string executable_;
  double harnessTimeoutSeconds_;
  std::chrono::steady_clock::time_point harnessDeadline_;

  bool reap(int flags);
  // Kills a child that outlived the harness's limit and fails the test.
  void killForHarnessTimeout();
};

// Runs the executable to its end with `input` on standard input.
ChildResult runChild(const std::string& executable, const ChildOptions& options,
                     std::string_view input = {}, const HostConditions& conditions = {});

std::string readWholeFile(const std::string& path);

}  // namespace tarnwick::ocr::testing
