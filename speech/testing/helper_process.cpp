/*
 * Runs the helper on a JSON scenario in a temporary directory and collects what it printed, how it
 * ended and which platform calls it traced. The scenario and trace paths reach the child through
 * environment variables, so the directory and scenario file must exist before the launch. Events
 * come from the child's output pipe, while the trace is read back from its file on each request.
 * An Outcome is gathered once, after the exit, and followsProtocol then judges it as a whole.
 */
#include "testing/helper_process.h"

#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace tarnwick::speech::testing {
namespace {

Clock::time_point after(double seconds) {
  // A duration in double seconds does not convert implicitly to the clock's own ticks, hence the
  // cast.
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string makeDirectory() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so the pattern holds the real path afterwards. An unset or
  // empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwick-speech-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

// ThreadSanitizer sleeps a second at exit while other threads run, to catch
// late races; the helper always exits with threads running, by design, and
// every run would cost that second. (Ignored by builds without it.)
// Built by appending only: g++ 12 at -O3 warns falsely (-Wrestrict) about
// a literal inserted in front of a std::string ("..." + std::string(...)).
std::string withoutExitSleep(const char* options) {
  std::string text = options ? options : "";
  // A value already set by the caller wins. Otherwise "halt_on_error=1" becomes
  // "halt_on_error=1:atexit_sleep_ms=0".
  if (text.find("atexit_sleep_ms") == std::string::npos) {
    if (!text.empty()) text += ':';
    text += "atexit_sleep_ms=0";
  }
  return text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  // A final line feed adds no empty entry: "a\n" gives one line and "a\nb" gives two, while "\n"
  // gives one empty line.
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
  // With exceptions off, malformed text parses to a discarded value, which is not an object and
  // fails the next test.
  json event = json::parse(line, nullptr, false);
  if (!event.is_object()) return ::testing::AssertionFailure() << "not a JSON object: " << line;
  // Compact: written again without white space, it is no shorter.
  if (event.dump(-1, ' ', false).size() != line.size()) {
    // Only sizes are compared, because dump sorts the members and the text may differ in order.
    // {"type": "end"} has 15 characters but dumps to 14, so it fails.
    return ::testing::AssertionFailure() << "not compact: " << line;
  }
  for (const auto& item : event.items()) {
    if (!item.value().is_string())
      return ::testing::AssertionFailure() << "non-string value: " << line;
  }
  if (!event.contains("type")) return ::testing::AssertionFailure() << "no type: " << line;
  // This conversion relies on the loop above, which has already rejected non-string values.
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
  // The sets must match exactly, so an "end" event that also carries "text" fails, as does a
  // "result" without it.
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
    // ADD_FAILURE marks the test as failed but does not stop it. The discarded value is still
    // stored, so indexes match those of lines().
    if (event.is_discarded()) ADD_FAILURE() << "not JSON: " << line;
    events.push_back(event);
  }
  return events;
}

::testing::AssertionResult followsProtocol(const Outcome& outcome) {
  // Tested before `exited`, which is also false after a timeout and would lead to a report of
  // death by signal.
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
    // Two errors in a row fail here too, since the second is not an "end".
    if (state == kErrorSeen && type != "end") {
      return ::testing::AssertionFailure() << "an error not directly followed by end: " << line;
    }
    if (type == "error") state = kErrorSeen;
    if (type == "end") state = kEnded;
  }
  // Only an error demands an "end" after it; results alone, or no output at all, pass.
  if (state == kErrorSeen) return ::testing::AssertionFailure() << "an error without end";
  return ::testing::AssertionSuccess();
}

HelperProcess::HelperProcess(const json& scenario, const std::vector<std::string>& arguments)
    : HelperProcess(scenario, arguments, Options{}) {}

HelperProcess::HelperProcess(const json& scenario, const std::vector<std::string>& arguments,
                             Options options) {
  directory_ = makeDirectory();
  const std::string scenarioPath = directory_ + "/scenario.json";
  tracePath_ = directory_ + "/trace.txt";
  writeFile(scenarioPath, scenario.dump());

  // The executable goes first because ChildProcess passes the first argument to execve as the
  // path.
  std::vector<std::string> argumentTexts{options.executable};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  ChildProcess::Options childOptions;
  // Inherited variables with this prefix are dropped before the entries below are merged in, so
  // the child sees only the two set here.
  childOptions.withoutEnvironmentPrefixes = {"TARNWICK_SPEECH_"};
  childOptions.environment = {
      {"TSAN_OPTIONS", withoutExitSleep(std::getenv("TSAN_OPTIONS"))},
      {"TARNWICK_SPEECH_SCENARIO", scenarioPath},
      {"TARNWICK_SPEECH_TRACE", tracePath_},
  };
  childOptions.closeStdinAtStart = options.closeStdinAtStart;
  childOptions.closeStdoutAtStart = options.closeStdoutAtStart;
  childOptions.nonBlockingStdout = options.nonBlockingStdout;
  child_ = std::make_unique<ChildProcess>(argumentTexts, childOptions);
}

HelperProcess::~HelperProcess() {
  // The child goes first: its destructor kills and reaps a helper still running, which could
  // otherwise write into the directory during its removal.
  child_.reset();
  // The error_code overload reports a failed removal without throwing, and an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::optional<json> HelperProcess::nextEvent(double timeoutSeconds) {
  // linesTaken_ is both the count consumed and the index of the next line: after two events this
  // waits for a third and reads lines[2]. A timeout leaves it unchanged, so a later call can still
  // get that line.
  if (!child_->waitForLineCount(linesTaken_, timeoutSeconds)) return std::nullopt;
  const std::vector<TimedLine> lines = child_->lines();
  const std::string& line = lines[linesTaken_++].text;
  json event = json::parse(line, nullptr, false);
  if (event.is_discarded()) ADD_FAILURE() << "not JSON: " << line;
  return event;
}

bool HelperProcess::waitForTrace(std::string_view call, double timeoutSeconds) {
  const auto deadline = after(timeoutSeconds);
  // The trace is a file with no signal for new entries, so it is read again every 10 ms. A timeout
  // of zero returns false without reading it.
  while (Clock::now() < deadline) {
    if (contains(trace(), call)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Outcome HelperProcess::wait(double timeoutSeconds) {
  // Later calls return the first outcome and ignore their timeout.
  if (outcome_) return *outcome_;
  const ChildExit exit = child_->wait(timeoutSeconds);
  Outcome outcome;
  outcome.timedOut = exit.timedOut;
  outcome.exited = exit.exited;
  outcome.exitStatus = exit.status;
  outcome.signal = exit.signal;
  outcome.seconds = exit.seconds;
  // Read only after the wait, which has joined the reader thread, so both texts are final.
  outcome.stdoutText = child_->stdoutText();
  outcome.stderrText = child_->stderrText();
  outcome.trace = trace();
  outcome_ = outcome;
  return outcome;
}

std::vector<std::string> HelperProcess::trace() const {
  // A trace file that does not exist yet reads as empty, so this may be called before the first
  // platform call.
  std::ifstream file(tracePath_);
  std::stringstream text;
  text << file.rdbuf();
  return splitLines(text.str());
}

Outcome runHelper(const json& scenario, const std::vector<std::string>& arguments,
                  std::string_view input) {
  HelperProcess helper(scenario, arguments);
  helper.send(input);
  // Standard input is still open during this wait, so a helper that exits only at the end of its
  // input is killed and reported as timed out.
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
    // The " #" in the second prefix limits it to numbered tap lines; other entries starting with
    // "input.tap" stay, in their original order.
    if (!call.starts_with("request.appendAudioPCMBuffer") && !call.starts_with("input.tap #")) {
      kept.push_back(call);
    }
  }
  return kept;
}

bool contains(const std::vector<std::string>& trace, std::string_view call) {
  for (const std::string& entry : trace) {
    // The whole entry must match; a prefix of a call is not enough.
    if (entry == call) return true;
  }
  return false;
}

}  // namespace tarnwick::speech::testing
