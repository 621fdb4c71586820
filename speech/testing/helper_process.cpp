#include "testing/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarnwick::speech::testing {
namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string makeDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwick-speech-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// The harness writes to children that may have exited already.
void ignoreBrokenPipes() {
  static const bool ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

// ThreadSanitizer sleeps a second at exit while other threads run, to catch
// late races; the helper always exits with threads running, by design, and
// every run would cost that second. (Ignored by builds without it.)
// Built by appending only: g++ 12 at -O3 warns falsely (-Wrestrict) about
// a literal inserted in front of a std::string ("..." + std::string(...)).
std::string withoutExitSleep(const char* options) {
  std::string text = options ? options : "";
  if (text.find("atexit_sleep_ms") == std::string::npos) {
    if (!text.empty()) text += ':';
    text += "atexit_sleep_ms=0";
  }
  return "TSAN_OPTIONS=" + text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type lineFeed = text.find('\n', start);
    if (lineFeed == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lineFeed - start));
    start = lineFeed + 1;
  }
  return lines;
}

::testing::AssertionResult checkEventShape(const std::string& line, std::string& type) {
  json event = json::parse(line, nullptr, false);
  if (!event.is_object()) return ::testing::AssertionFailure() << "not a JSON object: " << line;
  // Compact: written again without white space, it is no shorter.
  if (event.dump(-1, ' ', false).size() != line.size()) {
    return ::testing::AssertionFailure() << "not compact: " << line;
  }
  for (const auto& item : event.items()) {
    if (!item.value().is_string())
      return ::testing::AssertionFailure() << "non-string value: " << line;
  }
  if (!event.contains("type")) return ::testing::AssertionFailure() << "no type: " << line;
  type = event["type"];
  std::set<std::string> keys;
  for (const auto& item : event.items()) keys.insert(item.key());
  std::set<std::string> expected;
  if (type == "result") {
    expected = {"type", "text"};
  } else if (type == "error") {
    expected = {"type", "error"};
  } else if (type == "end") {
    expected = {"type"};
  } else {
    return ::testing::AssertionFailure() << "unknown type: " << line;
  }
  if (keys != expected) return ::testing::AssertionFailure() << "unexpected members: " << line;
  return ::testing::AssertionSuccess();
}

}  // namespace

std::string scriptedHelperPath() { return TARNWICK_SPEECH_SCRIPTED_PATH; }

std::vector<std::string> Outcome::lines() const { return splitLines(stdoutText); }

std::vector<json> Outcome::events() const {
  std::vector<json> events;
  for (const std::string& line : lines()) {
    json event = json::parse(line, nullptr, false);
    if (event.is_discarded()) ADD_FAILURE() << "not JSON: " << line;
    events.push_back(event);
  }
  return events;
}

::testing::AssertionResult followsProtocol(const Outcome& outcome) {
  if (outcome.timedOut) return ::testing::AssertionFailure() << "the helper did not exit in time";
  if (!outcome.exited) {
    return ::testing::AssertionFailure()
           << "the helper died of signal " << outcome.signal << "; stderr: " << outcome.stderrText;
  }
  if (outcome.exitStatus != 0) {
    return ::testing::AssertionFailure()
           << "exit status " << outcome.exitStatus << "; stderr: " << outcome.stderrText;
  }
  if (!outcome.stdoutText.empty() && outcome.stdoutText.back() != '\n') {
    return ::testing::AssertionFailure() << "a line was written in part: " << outcome.stdoutText;
  }
  // results*, then at most one error directly before end, and nothing after end.
  enum { kResults, kErrorSeen, kEnded } state = kResults;
  for (const std::string& line : outcome.lines()) {
    std::string type;
    if (auto shape = checkEventShape(line, type); !shape) return shape;
    if (state == kEnded) return ::testing::AssertionFailure() << "written after end: " << line;
    if (state == kErrorSeen && type != "end") {
      return ::testing::AssertionFailure() << "an error not directly followed by end: " << line;
    }
    if (type == "error") state = kErrorSeen;
    if (type == "end") state = kEnded;
  }
  if (state == kErrorSeen) return ::testing::AssertionFailure() << "an error without end";
  return ::testing::AssertionSuccess();
}

HelperProcess::HelperProcess(const json& scenario, const std::vector<std::string>& arguments)
    : HelperProcess(scenario, arguments, Options{}) {}

HelperProcess::HelperProcess(const json& scenario, const std::vector<std::string>& arguments,
                             Options options) {
  ignoreBrokenPipes();
  directory_ = makeDirectory();
  const std::string scenarioPath = directory_ + "/scenario.json";
  tracePath_ = directory_ + "/trace.txt";
  writeFile(scenarioPath, scenario.dump());

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argumentTexts{options.executable};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("TARNWICK_SPEECH_") || text.starts_with("TSAN_OPTIONS=")) continue;
    environmentTexts.emplace_back(text);
  }
  environmentTexts.push_back(withoutExitSleep(std::getenv("TSAN_OPTIONS")));
  environmentTexts.push_back("TARNWICK_SPEECH_SCENARIO=" + scenarioPath);
  environmentTexts.push_back("TARNWICK_SPEECH_TRACE=" + tracePath_);
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  // Close-on-exec everywhere, so that no other child inherits these ends and
  // holds a pipe open.
  int input[2], output[2], errors[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  const bool closeStdinAtStart = options.closeStdinAtStart;
  // Closed before the fork, so that no process holds a reading end when the
  // helper first writes.
  if (options.closeStdoutAtStart) closeDescriptor(output[0]);
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (closeStdinAtStart) close(input[1]);  // the last write end goes with it
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    // A host's own settings are not the helper's: it must set up its signals itself.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(errors[1]);
  stdin_ = input[1];
  stdout_ = output[0];  // -1 when closed before the fork
  stderr_ = errors[0];
  if (closeStdinAtStart) closeDescriptor(stdin_);
}

HelperProcess::~HelperProcess() {
  if (!outcome_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeDescriptor(stdin_);
  closeDescriptor(stdout_);
  closeDescriptor(stderr_);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void HelperProcess::send(std::string_view bytes) {
  while (!bytes.empty() && stdin_ >= 0) {
    ssize_t count = write(stdin_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the helper has gone
    bytes.remove_prefix(static_cast<size_t>(count));
  }
}

void HelperProcess::closeStdin() { closeDescriptor(stdin_); }

void HelperProcess::closeStdout() { closeDescriptor(stdout_); }

bool HelperProcess::pump(double timeoutSeconds) {
  std::vector<pollfd> watched;
  if (stdout_ >= 0) watched.push_back({stdout_, POLLIN, 0});
  if (stderr_ >= 0) watched.push_back({stderr_, POLLIN, 0});
  if (watched.empty()) return false;
  int ready = poll(watched.data(), watched.size(), static_cast<int>(timeoutSeconds * 1000));
  if (ready <= 0) return true;
  for (const pollfd& entry : watched) {
    if (entry.revents == 0) continue;
    char buffer[4096];
    ssize_t count = read(entry.fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    bool isStdout = entry.fd == stdout_;
    if (count <= 0) {
      closeDescriptor(isStdout ? stdout_ : stderr_);
      continue;
    }
    (isStdout ? stdoutText_ : stderrText_).append(buffer, static_cast<size_t>(count));
  }
  return stdout_ >= 0 || stderr_ >= 0;
}

std::optional<json> HelperProcess::nextEvent(double timeoutSeconds) {
  const auto deadline = after(timeoutSeconds);
  for (;;) {
    std::string::size_type lineFeed = stdoutText_.find('\n', consumed_);
    if (lineFeed != std::string::npos) {
      std::string line = stdoutText_.substr(consumed_, lineFeed - consumed_);
      consumed_ = lineFeed + 1;
      json event = json::parse(line, nullptr, false);
      if (event.is_discarded()) ADD_FAILURE() << "not JSON: " << line;
      return event;
    }
    double left = secondsBetween(Clock::now(), deadline);
    if (left <= 0 || stdout_ < 0) return std::nullopt;
    if (!pump(left)) return std::nullopt;
  }
}

bool HelperProcess::waitForTrace(std::string_view call, double timeoutSeconds) {
  const auto deadline = after(timeoutSeconds);
  while (Clock::now() < deadline) {
    if (contains(trace(), call)) return true;
    pump(0.01);
  }
  return false;
}

Outcome HelperProcess::wait(double timeoutSeconds) {
  if (outcome_) return *outcome_;
  Outcome outcome;
  const auto deadline = after(timeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      outcome.timedOut = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    // Keep draining, so a child blocked on a full pipe can go on.
    if (!pump(0.02)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  outcome.seconds = secondsBetween(started_, Clock::now());
  // What is still in the pipes after the exit.
  while (pump(0.5)) {
  }
  outcome.exited = !outcome.timedOut && WIFEXITED(status);
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.stdoutText = stdoutText_;
  outcome.stderrText = stderrText_;
  outcome.trace = trace();
  outcome_ = outcome;
  closeStdin();
  return outcome;
}

std::vector<std::string> HelperProcess::trace() const {
  std::ifstream file(tracePath_);
  std::stringstream text;
  text << file.rdbuf();
  return splitLines(text.str());
}

double HelperProcess::secondsSinceStart() const { return secondsBetween(started_, Clock::now()); }

Outcome runHelper(const json& scenario, const std::vector<std::string>& arguments,
                  std::string_view input) {
  HelperProcess helper(scenario, arguments);
  helper.send(input);
  return helper.wait();
}

Outcome runHelperWithoutInput(const json& scenario, const std::vector<std::string>& arguments) {
  HelperProcess::Options options;
  options.closeStdinAtStart = true;
  HelperProcess helper(scenario, arguments, options);
  return helper.wait();
}

std::vector<std::string> withoutAudioBuffers(const std::vector<std::string>& trace) {
  std::vector<std::string> kept;
  for (const std::string& call : trace) {
    if (!call.starts_with("request.appendAudioPCMBuffer")) kept.push_back(call);
  }
  return kept;
}

bool contains(const std::vector<std::string>& trace, std::string_view call) {
  for (const std::string& entry : trace) {
    if (entry == call) return true;
  }
  return false;
}

}  // namespace tarnwick::speech::testing
