#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child_process.h"

// Runs the speech helper as a host application does: a child process with
// pipes on its three standard streams, a scenario file for the scripted
// platform and a trace file of the platform calls it received.
namespace tarnwick::speech::testing {

using nlohmann::json;

// Path of the scripted helper that this build made.
std::string scriptedHelperPath();

struct Outcome {
  std::string stdoutText;  // everything written to standard output
  std::string stderrText;
  bool exited = false;  // ended by exit, not by a signal or the harness
  int exitStatus = -1;
  int signal = 0;
  bool timedOut = false;           // the harness had to kill it
  double seconds = 0;              // from start to exit
  std::vector<std::string> trace;  // the platform calls received, in order

  // Standard output cut at line feeds; a trailing fragment without one is
  // kept as the last entry.
  std::vector<std::string> lines() const;
  // Each line parsed as JSON (member order does not matter when compared).
  std::vector<json> events() const;
};

// Checks everything a host relies on in every run: each line is one compact
// JSON event of a known shape, results come first, at most one error comes
// directly before "end", nothing follows "end", nothing is written in part,
// and the process exited by itself with status 0.
::testing::AssertionResult followsProtocol(const Outcome& outcome);

class HelperProcess {
 public:
  struct Options {
    bool closeStdinAtStart = false;   // standard input already at its end at launch
    bool closeStdoutAtStart = false;  // the host has closed its end of standard output
    bool nonBlockingStdout = false;   // see ChildProcess::Options
    std::string executable = scriptedHelperPath();
  };

  HelperProcess(const json& scenario, const std::vector<std::string>& arguments);
  HelperProcess(const json& scenario, const std::vector<std::string>& arguments, Options options);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  void send(std::string_view bytes) { child_->send(bytes); }
  void closeStdin() { child_->closeStdin(); }
  // The host stops reading: its end of the standard-output pipe is closed.
  void closeStdout() { child_->closeStdout(); }

  // The next line of standard output, parsed; nothing when the output ends or
  // nothing comes within the time.
  std::optional<json> nextEvent(double timeoutSeconds = 10);
  // Waits until the trace holds `call`; false after the time.
  bool waitForTrace(std::string_view call, double timeoutSeconds = 10);
  // Waits until the helper has exited (killing it after the time) and gathers
  // what it wrote.
  Outcome wait(double timeoutSeconds = 20);

  // The platform calls received so far, one per entry.
  std::vector<std::string> trace() const;
  double secondsSinceStart() const { return child_->secondsSinceStart(); }
  pid_t pid() const { return child_->pid(); }

 private:
  std::string directory_;
  std::string tracePath_;
  std::unique_ptr<ChildProcess> child_;
  size_t linesTaken_ = 0;
  std::optional<Outcome> outcome_;
};

// Starts the helper, writes `input` to its standard input and keeps that open
// until the helper exits by itself.
Outcome runHelper(const json& scenario, const std::vector<std::string>& arguments,
                  std::string_view input = "");

// The same with standard input closed at launch.
Outcome runHelperWithoutInput(const json& scenario, const std::vector<std::string>& arguments);

// The trace without the per-buffer audio lines, whose place among the other
// calls depends on timing.
std::vector<std::string> withoutAudioBuffers(const std::vector<std::string>& trace);

bool contains(const std::vector<std::string>& trace, std::string_view call);

}  // namespace tarnwick::speech::testing
