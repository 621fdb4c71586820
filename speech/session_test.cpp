// The recognition session as a host sees it: what start() asks of the
// platform, capture failures, "stop" and its timer, the task's answers, the
// transcript across utterances and the error codes.
#include <gtest/gtest.h>

#include <thread>

#include "testing/error_code_cases.h"
#include "testing/events.h"
#include "testing/helper_process.h"
#include "testing/transcript_cases.h"

namespace tarnwick::speech {
namespace {

using namespace testing;
using nlohmann::json;
using Trace = std::vector<std::string>;

json finalAfterEndAudio(const std::string& text) {
  return {{"after", "endAudio"},
          {"result",
           {{"text", text}, {"segments", {{0.5, 0.4}}}, {"metadata", true}, {"final", true}}}};
}

// Index of `call` in `trace`, or -1.
long indexOf(const Trace& trace, std::string_view call) {
  auto found = std::find(trace.begin(), trace.end(), call);
  return found == trace.end() ? -1 : found - trace.begin();
}

// --- A whole run and the options start() sets ----------------------------------

struct StartCase {
  const char* name;
  json scenario;
  Trace options;  // the request options set, in order
  // Names the case in test listings.
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(Start, AsksThePlatformInOrderAndEndsWithTheFinalResult) {
  const StartCase& c = GetParam();
  json scenario = c.scenario;
  scenario["answers"] = {finalAfterEndAudio("Done.")};
  HelperProcess helper(scenario, {"en-US"});
  ASSERT_TRUE(helper.waitForTrace("task.create"));
  const double stoppedAt = helper.secondsSinceStart();
  helper.send("stop\n");
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), (Events{resultEvent("Done."), endEvent()}));
  EXPECT_LT(outcome.seconds - stoppedAt, 3.5) << "the final result ends the run, not the timer";

  Trace expected{"speech.supportedLocales",
                 "locale.current",
                 "recognizer.init en-US",
                 "recognizer.isAvailable",
                 "engine.init",
                 "request.init",
                 "speech.authorizationStatus",
                 "microphone.authorizationStatus"};
  expected.insert(expected.end(), c.options.begin(), c.options.end());
  expected.insert(expected.end(), {"input.outputFormat 0", "input.installTap 0 1024",
                                   "engine.prepare", "engine.start", "task.create", "engine.stop",
                                   "input.removeTap 0", "request.endAudio"});
  EXPECT_EQ(outcome.trace, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Start,
    ::testing::Values(StartCase{"OnDeviceAndPunctuation",
                                json::object(),
                                {"request.shouldReportPartialResults true",
                                 "recognizer.supportsOnDeviceRecognition",
                                 "request.requiresOnDeviceRecognition true",
                                 "system.isAtLeast 13.0", "request.addsPunctuation true"}},
                      StartCase{"ServerRecognizer",
                                {{"onDevice", false}},
                                {"request.shouldReportPartialResults true",
                                 "recognizer.supportsOnDeviceRecognition", "system.isAtLeast 13.0",
                                 "request.addsPunctuation true"}},
                      StartCase{
                          "OlderSystemWithoutPunctuation",
                          {{"osVersion", "12.6"}},
                          {"request.shouldReportPartialResults true",
                           "recognizer.supportsOnDeviceRecognition",
                           "request.requiresOnDeviceRecognition true", "system.isAtLeast 13.0"}},
                      StartCase{"NewerSystem",
                                {{"osVersion", "14.2"}, {"onDevice", false}},
                                {"request.shouldReportPartialResults true",
                                 "recognizer.supportsOnDeviceRecognition", "system.isAtLeast 13.0",
                                 "request.addsPunctuation true"}}),
    [](const auto& info) { return info.param.name; });

struct CaptureFailure {
  const char* name;
  json scenario;
  const char* lastCall;
  // Names the case in test listings.
  friend void PrintTo(const CaptureFailure& c, std::ostream* os) { *os << c.name; }
};

class CaptureFailures : public ::testing::TestWithParam<CaptureFailure> {};

TEST_P(CaptureFailures, EndWithAudioCaptureAndMakeNoTask) {
  const CaptureFailure& c = GetParam();
  Outcome outcome = runHelper(c.scenario, {"en-US"});
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), (Events{errorEvent("audio-capture"), endEvent()}));
  EXPECT_EQ(outcome.stderrText, "") << "the engine's reason is not reported";
  ASSERT_FALSE(outcome.trace.empty());
  EXPECT_EQ(outcome.trace.back(), c.lastCall);
  // The options are set before the format is tested.
  EXPECT_TRUE(contains(outcome.trace, "request.shouldReportPartialResults true"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureFailures,
    ::testing::Values(
        CaptureFailure{
            "NoSampleRate", {{"inputFormat", {{"sampleRate", 0}}}}, "input.outputFormat 0"},
        CaptureFailure{
            "NegativeSampleRate", {{"inputFormat", {{"sampleRate", -1}}}}, "input.outputFormat 0"},
        CaptureFailure{"NoChannels", {{"inputFormat", {{"channels", 0}}}}, "input.outputFormat 0"},
        CaptureFailure{"EngineDoesNotStart", {{"engineStarts", false}}, "engine.start"}),
    [](const auto& info) { return info.param.name; });

// The numbers of the buffers in the trace lines that begin with `prefix`
// ("input.tap #3": buffer 3 handed to the tap).
std::vector<long> bufferNumbers(const Trace& trace, std::string_view prefix) {
  std::vector<long> numbers;
  for (const std::string& call : trace) {
    if (call.starts_with(prefix)) numbers.push_back(std::stol(call.substr(prefix.size())));
  }
  return numbers;
}

TEST(Tap, HandsEveryBufferToTheRequestInOrderUntilStop) {
  json scenario{{"audioBuffers", 1000},
                {"audioBufferIntervalMs", 2},
                {"answers", {finalAfterEndAudio("Done.")}}};
  HelperProcess helper(scenario, {"en-US"});
  ASSERT_TRUE(helper.waitForTrace("request.appendAudioPCMBuffer 1024 #0"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  helper.send("stop\n");
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), (Events{resultEvent("Done."), endEvent()}));
  const Trace& trace = outcome.trace;
  // Every buffer the engine handed to the tap reached the request, unchanged
  // in size, once, in the order captured.
  const std::vector<long> tapped = bufferNumbers(trace, "input.tap #");
  EXPECT_GE(tapped.size(), 2u);
  EXPECT_EQ(bufferNumbers(trace, "request.appendAudioPCMBuffer 1024 #"), tapped);
  long lastAppend = -1;
  for (long index = 0; index < static_cast<long>(trace.size()); ++index) {
    if (!trace[index].starts_with("request.appendAudioPCMBuffer")) continue;
    EXPECT_TRUE(trace[index].starts_with("request.appendAudioPCMBuffer 1024 #")) << trace[index];
    lastAppend = index;
  }
  EXPECT_LT(indexOf(trace, "engine.start"), indexOf(trace, "input.tap #0"));
  EXPECT_LT(lastAppend, indexOf(trace, "engine.stop")) << "no audio after the engine stopped";
}

// --- "stop" and the finishing timer (each of these waits for it) -----------------

struct StopTimerCase {
  const char* name;
  json scenario;
  const char* readyCall;             // "stop" is sent once the trace holds it
  std::vector<double> stopsAfter;    // seconds from the first "stop" to each
  double latestEnd;                  // seconds after the first "stop"
  Trace tail;                        // the last calls, when given
  std::vector<const char*> present;  // calls the trace must hold
  std::vector<const char*> absent;   // calls it must not hold
  std::vector<std::pair<const char*, const char*>> inOrder;  // first before second
  // Names the case in test listings.
  friend void PrintTo(const StopTimerCase& c, std::ostream* os) { *os << c.name; }
};

class StopTimer : public ::testing::TestWithParam<StopTimerCase> {};

// Without a final result the timer of the first "stop" ends the run, 4 s
// after it, with "end" alone; every "stop" runs all of its steps.
TEST_P(StopTimer, WithoutAFinalResultTheFirstTimerEndsTheRunAlone) {
  const StopTimerCase& c = GetParam();
  HelperProcess helper(c.scenario, {"en-US"});
  ASSERT_TRUE(helper.waitForTrace(c.readyCall));
  const double firstStopAt = helper.secondsSinceStart();
  for (double after : c.stopsAfter) {
    const double wait = firstStopAt + after - helper.secondsSinceStart();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    helper.send("stop\n");
  }
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.stdoutText, "{\"type\":\"end\"}\n");
  EXPECT_GE(outcome.seconds - firstStopAt, 3.9);
  EXPECT_LT(outcome.seconds - firstStopAt, c.latestEnd);
  const Trace& trace = outcome.trace;
  for (const char* step : {"engine.stop", "input.removeTap 0", "request.endAudio"}) {
    EXPECT_EQ(std::count(trace.begin(), trace.end(), step), std::ssize(c.stopsAfter)) << step;
  }
  if (!c.tail.empty()) {
    ASSERT_GE(trace.size(), c.tail.size());
    EXPECT_EQ(Trace(trace.end() - std::ssize(c.tail), trace.end()), c.tail);
  }
  for (const char* call : c.present) EXPECT_TRUE(contains(trace, call)) << call;
  for (const char* call : c.absent) EXPECT_FALSE(contains(trace, call)) << call;
  for (const auto& [first, second] : c.inOrder) {
    EXPECT_LT(indexOf(trace, first), indexOf(trace, second)) << first << " before " << second;
  }
}

const Trace kStopSteps{"engine.stop", "input.removeTap 0", "request.endAudio"};

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTimer,
    ::testing::Values(
        StopTimerCase{
            "DuringCapture", json::object(), "task.create", {0}, 8.0, kStopSteps, {}, {}, {}},
        // The second timer would fire 6 s after the first "stop".
        StopTimerCase{"EveryStopRepeatsItsStepsAndTheFirstTimerEndsTheRun",
                      json::object(),
                      "task.create",
                      {0, 2},
                      5.9,
                      kStopSteps,
                      {},
                      {},
                      {}},
        StopTimerCase{"DuringAPrompt",
                      {{"speechAuthorization", {{"status", 0}, {"prompt", {{"delayMs", 60000}}}}}},
                      "speech.requestAuthorization",
                      {0},
                      8.0,
                      kStopSteps,
                      {},
                      {"engine.start"},
                      {}},
        // The prompt is answered after the "stop": capture starts on audio
        // that has already ended, and the timer armed by the "stop" still
        // ends the run.
        StopTimerCase{"CaptureGrantedAfterAStop",
                      {{"speechAuthorization", {{"status", 0}, {"prompt", {{"delayMs", 1500}}}}}},
                      "speech.requestAuthorization",
                      {0},
                      8.0,
                      {},
                      {"task.create"},
                      {},
                      {{"request.endAudio", "engine.start"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The task's answers ----------------------------------------------------------

struct AnswerCase {
  const char* name;
  json answers;
  Events events;
  // Names the case in test listings.
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ResultComesBeforeErrorAndAFinalResultEndsTheRun) {
  const AnswerCase& c = GetParam();
  Outcome outcome = runHelper({{"answers", c.answers}}, {"en-US"});
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), c.events);
  EXPECT_EQ(outcome.stderrText, "");
}

const json kNoSpeech{{"domain", "kAFAssistantErrorDomain"}, {"code", 1110}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    ::testing::Values(
        AnswerCase{"FinalResultAndError",
                   {{{"result", {{"text", "hi"}, {"final", true}}}, {"error", kNoSpeech}}},
                   {resultEvent("hi"), endEvent()}},
        AnswerCase{"PartialResultAndError",
                   {{{"result", {{"text", "hi"}}}, {"error", kNoSpeech}}},
                   {resultEvent("hi"), errorEvent("no-speech"), endEvent()}},
        AnswerCase{"ErrorAlone", {{{"error", kNoSpeech}}}, {errorEvent("no-speech"), endEvent()}},
        AnswerCase{
            "NeitherDoesNothing",
            {json::object(), {{"delayMs", 50}, {"result", {{"text", "x"}, {"final", true}}}}},
            {resultEvent("x"), endEvent()}},
        AnswerCase{"FinalPartialResult",
                   {{{"result", {{"text", "a"}}}},
                    {{"delayMs", 20}, {"result", {{"text", "a b"}, {"final", true}}}}},
                   {resultEvent("a"), resultEvent("a b"), endEvent()}},
        AnswerCase{"NothingAfterTheEnd",
                   {{{"result", {{"text", "a"}, {"final", true}}}},
                    {{"delayMs", 20}, {"result", {{"text", "b"}}}},
                    {{"delayMs", 20}, {"error", kNoSpeech}}},
                   {resultEvent("a"), endEvent()}},
        AnswerCase{"SameTextTwiceIsWrittenTwice",
                   {{{"result", {{"text", "a"}}}},
                    {{"delayMs", 10}, {"result", {{"text", "a"}}}},
                    {{"delayMs", 20}, {"result", {{"text", "a"}, {"final", true}}}}},
                   {resultEvent("a"), resultEvent("a"), resultEvent("a"), endEvent()}}),
    [](const auto& info) { return info.param.name; });

// --- Error codes ----------------------------------------------------------------

class ErrorCodes : public ::testing::TestWithParam<ErrorCodeCase> {};

TEST_P(ErrorCodes, BecomeWebSpeechCodesAndUnknownOnesLeaveADiagnosticLine) {
  const ErrorCodeCase& c = GetParam();
  json answers{{{"error", {{"domain", c.domain}, {"code", c.code}}}}};
  Outcome outcome = runHelper({{"answers", answers}}, {"en-US"});
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), (Events{errorEvent(c.word ? c.word : "network"), endEvent()}));
  // The whole of standard error: nothing for a known error, else the domain,
  // a space, the code in decimal and a line feed.
  EXPECT_EQ(outcome.stderrText,
            c.word ? "" : std::string(c.domain) + " " + std::to_string(c.code) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorCodes, ::testing::ValuesIn(kErrorCodeCases),
                         [](const auto& info) { return errorCodeCaseName(info.param); });

// --- The transcript across utterances --------------------------------------------

json answerOf(const TranscriptStep& step) {
  json segments = json::array();
  for (const auto& [timestamp, duration] : step.segments) segments.push_back({timestamp, duration});
  return {{"result",
           {{"text", step.text},
            {"segments", segments},
            {"metadata", isClosing(step.kind)},
            {"final", isFinal(step.kind)}}}};
}

json closingAt(const std::string& text, double timestamp, bool final) {
  return {
      {"result",
       {{"text", text}, {"segments", {{timestamp, 0.001}}}, {"metadata", true}, {"final", final}}}};
}

class TranscriptThroughTheSession : public ::testing::TestWithParam<TranscriptCase> {};

// The steps of a case as the task's answers, in order. A case that does not
// end with a final result is followed by probes that show what the session
// kept: an empty partial result sends `kept`; a closing result just before
// `keptUntil` is a repeat and sends `kept` again; one just after it is not,
// and it ends the run.
TEST_P(TranscriptThroughTheSession, SendsEachStepsTextAndKeepsWhatTheCaseSays) {
  const std::vector<TranscriptStep>& steps = GetParam().steps;
  json answers = json::array();
  Events expected;
  for (const TranscriptStep& step : steps) {
    answers.push_back(answerOf(step));
    expected.push_back(resultEvent(step.sent));
  }
  const TranscriptStep& last = steps.back();
  if (!isFinal(last.kind)) {
    answers.push_back({{"result", {{"text", ""}}}});
    expected.push_back(resultEvent(last.keptAfter));
    if (last.keptUntilAfter > 0) {
      answers.push_back(closingAt("probe", last.keptUntilAfter - 0.01, false));
      expected.push_back(resultEvent(last.keptAfter));
    }
    answers.push_back(closingAt("probe", last.keptUntilAfter + 0.01, true));
    expected.push_back(resultEvent(last.keptAfter.empty() ? "probe" : last.keptAfter + " probe"));
  }
  expected.push_back(endEvent());
  Outcome outcome = runHelper({{"answers", answers}}, {"en-US"});
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranscriptThroughTheSession, ::testing::ValuesIn(transcriptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Transcript, TextThatWouldBreakTheLineIsEscapedAndUtf8StaysUtf8) {
  const std::string text =
      "He said \"stop\"\\\nthen\ttabbed \x01 caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD /";
  Outcome outcome =
      runHelper({{"answers", {{{"result", {{"text", text}, {"final", true}}}}}}}, {"en-US"});
  ASSERT_TRUE(followsProtocol(outcome));
  ASSERT_EQ(outcome.lines().size(), 2u);
  EXPECT_EQ(outcome.events()[0], resultEvent(text));
  EXPECT_NE(outcome.lines()[0].find("caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::speech
