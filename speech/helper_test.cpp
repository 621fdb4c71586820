// The helper as a host sees it: start-up failures, the authorization chain,
// the locale choice, the command lines and the end of input. Each test starts
// tarnwick-speech-scripted with pipes and checks its output, exit and trace.
#include <gtest/gtest.h>

#include <thread>

#include "testing/events.h"
#include "testing/helper_process.h"
#include "testing/locale_cases.h"

namespace tarnwick::speech {
namespace {

using namespace testing;
using nlohmann::json;
using Trace = std::vector<std::string>;

// Keeps the calls whose names begin with one of `prefixes`, in order.
Trace callsOf(const Trace& trace, std::initializer_list<std::string_view> prefixes) {
  Trace kept;
  for (const std::string& call : trace) {
    for (std::string_view prefix : prefixes) {
      // Prefixes are matched as plain text: "engine.s" takes engine.start and engine.stop but
      // leaves out engine.init.
      if (call.starts_with(prefix)) {
        kept.push_back(call);
        // Without this a call matching two prefixes would be kept twice.
        break;
      }
    }
  }
  return kept;
}

// --- Start-up failures -------------------------------------------------------

struct StartupFailure {
  const char* name;
  // What follows the program name; the helper wants exactly one, so both none and two are
  // failures.
  std::vector<std::string> arguments;
  json scenario;
  const char* code;
  Trace trace;  // every platform call the failed start-up made
  // Names the case in test listings.
  friend void PrintTo(const StartupFailure& c, std::ostream* os) { *os << c.name; }
};

class StartupFailures : public ::testing::TestWithParam<StartupFailure> {};

// Choosing a locale makes these two calls even for an empty tag or without a supported set, so a
// failure there leaves exactly this trace.
const Trace kResolution{"speech.supportedLocales", "locale.current"};

TEST_P(StartupFailures, ReportTheCodeAndEndBeforeAnyPromptOrSession) {
  const StartupFailure& c = GetParam();
  // With standard input open (the helper must leave by itself) and with it
  // already at its end (the failure is still reported).
  for (bool inputClosed : {false, true}) {
    SCOPED_TRACE(inputClosed ? "standard input closed at launch" : "standard input open");
    Outcome outcome = inputClosed ? runHelperWithoutInput(c.scenario, c.arguments)
                                  : runHelper(c.scenario, c.arguments);
    ASSERT_TRUE(followsProtocol(outcome));
    EXPECT_EQ(outcome.events(), (Events{errorEvent(c.code), endEvent()}));
    // Comparing the whole trace shows that nothing else was touched: these failures come before
    // the session, the command reader and the authorization chain are started. That is also why a
    // closed input cannot end the run first.
    EXPECT_EQ(outcome.trace, c.trace);
    EXPECT_EQ(outcome.stderrText, "");
  }
}

// A wrong argument count is found before the platform is asked anything, hence the empty traces;
// an empty tag still counts as one argument and gets as far as the locale lookup. A recognizer
// that cannot be made is a language failure, while one that is made but unavailable is a service
// failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailures,
    ::testing::Values(
        StartupFailure{"NoArgument", {}, json::object(), "language-not-supported", {}},
        StartupFailure{
            "TwoArguments", {"en-US", "en-GB"}, json::object(), "language-not-supported", {}},
        StartupFailure{"UnsupportedLanguage",
                       {"xx-YY"},
                       json::object(),
                       "language-not-supported",
                       kResolution},
        StartupFailure{"EmptyTag", {""}, json::object(), "language-not-supported", kResolution},
        StartupFailure{"NoSupportedSet",
                       {"en-US"},
                       {{"supportedLocales", nullptr}},
                       "language-not-supported",
                       kResolution},
        StartupFailure{"EmptySupportedSet",
                       {"en-US"},
                       {{"supportedLocales", json::array()}},
                       "language-not-supported",
                       kResolution},
        StartupFailure{"RecognizerNotMade",
                       {"en-US"},
                       {{"recognizerCreated", false}},
                       "language-not-supported",
                       {"speech.supportedLocales", "locale.current", "recognizer.init en-US"}},
        StartupFailure{"RecognizerNotAvailable",
                       {"en-US"},
                       {{"available", false}},
                       "service-not-allowed",
                       {"speech.supportedLocales", "locale.current", "recognizer.init en-US",
                        "recognizer.isAvailable"}}),
    [](const auto& info) { return info.param.name; });

// --- The authorization chain ---------------------------------------------------

struct AuthorizationCase {
  const char* name;
  json speech;      // "speechAuthorization"
  json microphone;  // "microphoneAuthorization"
  // Whether both permissions end up granted; it selects which half of the checks below applies.
  bool allowed;
  Trace calls;  // the authorization calls, in order
  // Names the case in test listings.
  friend void PrintTo(const AuthorizationCase& c, std::ostream* os) { *os << c.name; }
};

class Authorization : public ::testing::TestWithParam<AuthorizationCase> {};

const char* kSpeechStatus = "speech.authorizationStatus";
const char* kSpeechPrompt = "speech.requestAuthorization";
const char* kMicrophoneStatus = "microphone.authorizationStatus";
const char* kMicrophonePrompt = "microphone.requestAccess";

// Status 0 is the undetermined one that makes the helper ask. The speech prompt answers with a
// status number under "answer", the microphone's with a flag under "granted", and either comes
// with a 20 ms delay.
json prompted(const char* answerKey, json answer) {
  return {{"status", 0}, {"prompt", {{answerKey, answer}, {"delayMs", 20}}}};
}

TEST_P(Authorization, RefusalEndsTheRunAndConsentStartsCapture) {
  const AuthorizationCase& c = GetParam();
  json scenario{{"speechAuthorization", c.speech}, {"microphoneAuthorization", c.microphone}};
  HelperProcess helper(scenario, {"en-US"});
  // With consent the helper would go on listening, so the test closes its input once the task
  // exists. After a refusal the input stays open, and the helper has to leave by itself.
  if (c.allowed) {
    ASSERT_TRUE(helper.waitForTrace("task.create"));
    helper.closeStdin();
  }
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.stderrText, "");
  // "speech." alone would also bring in speech.supportedLocales, which belongs to the locale
  // choice.
  EXPECT_EQ(callsOf(outcome.trace,
                    {"speech.authorization", "speech.requestAuthorization", "microphone."}),
            c.calls);
  if (c.allowed) {
    EXPECT_EQ(outcome.events(), Events{});
    EXPECT_TRUE(contains(outcome.trace, "engine.start"));
    EXPECT_EQ(outcome.trace.back(), "task.cancel");
  } else {
    EXPECT_EQ(outcome.events(), (Events{errorEvent("not-allowed"), endEvent()}));
    // The session is built before the chain runs, so engine.init and request.init appear even in a
    // refused run; the prefixes are narrow enough to let those two pass and to catch what starts
    // capture.
    EXPECT_EQ(callsOf(outcome.trace, {"request.should", "input.", "engine.s", "task."}), Trace{})
        << "capture must not start";
  }
}

// The two services number their refusals differently: 1 is denied and 2 restricted for speech, the
// reverse for the microphone, and 3 is authorized for both. Where speech is refused the microphone
// is set to authorized, so only speech can explain the result, and the expected calls show that
// the microphone was not asked. Statuses 7 and 9 stand for unknown ones; they refuse without a
// prompt because only the undetermined status prompts and only the authorized one passes.
INSTANTIATE_TEST_SUITE_P(
    Table, Authorization,
    ::testing::Values(
        AuthorizationCase{"SpeechDenied", {{"status", 1}}, {{"status", 3}}, false, {kSpeechStatus}},
        AuthorizationCase{
            "SpeechRestricted", {{"status", 2}}, {{"status", 3}}, false, {kSpeechStatus}},
        AuthorizationCase{
            "SpeechUnknownStatus", {{"status", 7}}, {{"status", 3}}, false, {kSpeechStatus}},
        AuthorizationCase{"SpeechRefusedAtPrompt",
                          prompted("answer", 1),
                          {{"status", 3}},
                          false,
                          {kSpeechStatus, kSpeechPrompt}},
        AuthorizationCase{"SpeechPromptAnsweredRestricted",
                          prompted("answer", 2),
                          {{"status", 3}},
                          false,
                          {kSpeechStatus, kSpeechPrompt}},
        // The answer decides: a prompt that leaves the status undetermined refuses.
        AuthorizationCase{"SpeechPromptLeftUndetermined",
                          prompted("answer", 0),
                          {{"status", 3}},
                          false,
                          {kSpeechStatus, kSpeechPrompt}},
        AuthorizationCase{"MicrophoneRestricted",
                          {{"status", 3}},
                          {{"status", 1}},
                          false,
                          {kSpeechStatus, kMicrophoneStatus}},
        AuthorizationCase{"MicrophoneDenied",
                          {{"status", 3}},
                          {{"status", 2}},
                          false,
                          {kSpeechStatus, kMicrophoneStatus}},
        AuthorizationCase{"MicrophoneUnknownStatus",
                          {{"status", 3}},
                          {{"status", 9}},
                          false,
                          {kSpeechStatus, kMicrophoneStatus}},
        AuthorizationCase{"SpeechGrantedAtPromptMicrophoneDenied",
                          prompted("answer", 3),
                          {{"status", 2}},
                          false,
                          {kSpeechStatus, kSpeechPrompt, kMicrophoneStatus}},
        AuthorizationCase{"MicrophoneRefusedAtPrompt",
                          {{"status", 3}},
                          prompted("granted", false),
                          false,
                          {kSpeechStatus, kMicrophoneStatus, kMicrophonePrompt}},
        AuthorizationCase{"BothPromptedMicrophoneRefused",
                          prompted("answer", 3),
                          prompted("granted", false),
                          false,
                          {kSpeechStatus, kSpeechPrompt, kMicrophoneStatus, kMicrophonePrompt}},
        AuthorizationCase{"BothAuthorized",
                          {{"status", 3}},
                          {{"status", 3}},
                          true,
                          {kSpeechStatus, kMicrophoneStatus}},
        AuthorizationCase{"SpeechGrantedAtPrompt",
                          prompted("answer", 3),
                          {{"status", 3}},
                          true,
                          {kSpeechStatus, kSpeechPrompt, kMicrophoneStatus}},
        AuthorizationCase{"MicrophoneGrantedAtPrompt",
                          {{"status", 3}},
                          prompted("granted", true),
                          true,
                          {kSpeechStatus, kMicrophoneStatus, kMicrophonePrompt}},
        AuthorizationCase{"BothGrantedAtPrompts",
                          prompted("answer", 3),
                          prompted("granted", true),
                          true,
                          {kSpeechStatus, kSpeechPrompt, kMicrophoneStatus, kMicrophonePrompt}}),
    [](const auto& info) { return info.param.name; });

// With the statuses already known, the chain runs to its refusal on the starting thread before the
// main queue begins to run. The end of input is handled on that queue, so it cannot get in first.
TEST(Authorization, ARefusalFoundDuringStartUpIsReportedEvenWithInputClosedAtLaunch) {
  // A service left out of the scenario counts as authorized, which is how the last case gets past
  // speech to the microphone.
  for (const json& scenario : {json{{"speechAuthorization", {{"status", 1}}}},
                               json{{"speechAuthorization", {{"status", 2}}}},
                               json{{"microphoneAuthorization", {{"status", 2}}}}}) {
    SCOPED_TRACE(scenario.dump());
    Outcome outcome = runHelperWithoutInput(scenario, {"en-US"});
    ASSERT_TRUE(followsProtocol(outcome));
    EXPECT_EQ(outcome.events(), (Events{errorEvent("not-allowed"), endEvent()}));
  }
}

// Session creation has to come first because the block the chain posts to the main queue uses the
// session pointer.
TEST(Authorization, SessionExistsBeforeTheChainAndNoPromptWhenBothAreKnown) {
  HelperProcess helper(json::object(), {"en-US"});
  ASSERT_TRUE(helper.waitForTrace("task.create"));
  helper.closeStdin();
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  // The whole "speech." family is kept here: supportedLocales marks the front of the order, and a
  // prompt would show up as an extra entry.
  EXPECT_EQ(callsOf(outcome.trace, {"engine.init", "request.init", "speech.", "microphone."}),
            (Trace{"speech.supportedLocales", "engine.init", "request.init", kSpeechStatus,
                   kMicrophoneStatus}));
}

// --- Choosing the recognizer's locale -----------------------------------------

class LocaleChoice : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleChoice, MakesTheRecognizerForTheChosenSupportedLocale) {
  const LocaleCase& c = GetParam();
  // Listed out of order: the choice must not depend on the platform's order.
  std::vector<std::string> listed = kSupportedLocales;
  // Reversing and then rotating by two turns A B C D E into C B A E D, neither the original order
  // nor its mirror image. The list needs at least two entries for the rotation to be valid.
  std::reverse(listed.begin(), listed.end());
  std::rotate(listed.begin(), listed.begin() + 2, listed.end());
  json scenario{{"supportedLocales", listed}, {"currentLocale", c.current}};
  // Closed input is enough here, since the recognizer is chosen before the main queue runs and can
  // handle the end of input.
  Outcome outcome = runHelperWithoutInput(scenario, {c.requested});
  ASSERT_TRUE(followsProtocol(outcome));
  Trace made = callsOf(outcome.trace, {"recognizer.init"});
  if (c.chosen) {
    EXPECT_EQ(made, Trace{std::string("recognizer.init ") + c.chosen});
    EXPECT_EQ(outcome.events(), Events{}) << "the end of input ends a good run without events";
  } else {
    // No attempt at all: the code must come from the locale choice, as a recognizer that could not
    // be made reports the same one.
    EXPECT_EQ(made, Trace{});
    EXPECT_EQ(outcome.events(), (Events{errorEvent("language-not-supported"), endEvent()}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleChoice, ::testing::ValuesIn(kLocaleCases),
                         [](const auto& info) { return localeCaseName(info.param, info.index); });

TEST(LocaleChoice, SameTagTwiceFollowsTheEnumerationOrder) {
  // Both spellings name the tag that is asked for, and the first one listed wins: with en_US in
  // front it is taken although en-US matches the request letter for letter. Two strings in braces
  // make a JSON array, not a key and its value.
  for (const auto& [listed, chosen] :
       {std::pair{json{"en_US", "en-US"}, "en_US"}, std::pair{json{"en-US", "en_US"}, "en-US"}}) {
    Outcome outcome = runHelperWithoutInput({{"supportedLocales", listed}}, {"en-US"});
    ASSERT_TRUE(followsProtocol(outcome));
    EXPECT_EQ(callsOf(outcome.trace, {"recognizer.init"}),
              Trace{std::string("recognizer.init ") + chosen});
  }
}

// --- Command lines and the end of input ----------------------------------------

TEST(Commands, LinesOtherThanStopAreIgnored) {
  HelperProcess helper(json::object(), {"en-US"});
  // Once capture runs, a line wrongly taken for a stop would leave an engine.stop in the trace.
  ASSERT_TRUE(helper.waitForTrace("task.create"));
  // The near misses cover letter case, blanks before and after, a longer line, an empty one, the
  // word cut by a line feed, a byte order mark, a byte that is not UTF-8, and a doubled carriage
  // return, of which one is dropped and the other stays in the line. A hex escape runs on through
  // following hex digits, so text after one must not begin with a digit or a letter from a to f.
  helper.send(
      "STOP\nStop\n stop\nstop \nstop now\n\nsto\np\n\xEF\xBB\xBFstop\nst\xFFop\nstop\r\r\n");
  // Lines are handled in order, so the cancel at the end of input comes after them.
  helper.closeStdin();
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), Events{});
  EXPECT_FALSE(contains(outcome.trace, "engine.stop"));
  EXPECT_EQ(outcome.trace.back(), "task.cancel");
}

TEST(Commands, StopEndedByCarriageReturnAndLineFeedCounts) {
  // The result is scripted to follow endAudio, so it arrives only if the line was taken as a stop;
  // being final, it then ends the run while the input is still open.
  json scenario{{"answers",
                 {{{"after", "endAudio"},
                   {"result", {{"text", "Done."}, {"metadata", true}, {"final", true}}}}}}};
  HelperProcess helper(scenario, {"en-US"});
  ASSERT_TRUE(helper.waitForTrace("task.create"));
  helper.send("stop\r\n");
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.events(), (Events{resultEvent("Done."), endEvent()}));
}

TEST(Commands, LastStopWithoutLineFeedStillStopsBeforeTheEndOfInput) {
  HelperProcess helper(json::object(), {"en-US"});
  ASSERT_TRUE(helper.waitForTrace("task.create"));
  // The line is complete only when the input ends, so the reader has to hand on this remainder
  // before it reports the end.
  helper.send("stop");
  helper.closeStdin();
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  // No answer is scripted and the end of input comes well before the 4 s timer, so not even "end"
  // is written.
  EXPECT_EQ(outcome.events(), Events{});
  // "task.c" keeps both task.create and task.cancel, which frames the stop sequence: engine, tap,
  // end of audio, and only then the cancel from the end of input.
  EXPECT_EQ(
      callsOf(outcome.trace, {"engine.stop", "input.removeTap", "request.endAudio", "task.c"}),
      (Trace{"task.create", "engine.stop", "input.removeTap 0", "request.endAudio",
             "task.cancel"}));
}

TEST(EndOfInput, AtLaunchEndsAGoodRunWithoutAnEvent) {
  Outcome outcome = runHelperWithoutInput(json::object(), {"en-US"});
  ASSERT_TRUE(followsProtocol(outcome));
  // The raw text is compared, so even an empty line would count as output.
  EXPECT_EQ(outcome.stdoutText, "");
  EXPECT_EQ(outcome.stderrText, "");
  EXPECT_LT(outcome.seconds, 5.0);
}

TEST(EndOfInput, DuringAPromptEndsAtOnce) {
  // A prompt of a minute against a limit of ten seconds: a helper that waited for the answer could
  // not pass.
  json scenario{{"speechAuthorization", {{"status", 0}, {"prompt", {{"delayMs", 60000}}}}}};
  HelperProcess helper(scenario, {"en-US"});
  // The request must be seen first, or the input might close before the prompt is up.
  ASSERT_TRUE(helper.waitForTrace(kSpeechPrompt));
  helper.closeStdin();
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.stdoutText, "");
  EXPECT_LT(outcome.seconds, 10.0) << "it must not wait for the prompt";
  EXPECT_FALSE(contains(outcome.trace, "task.create"));
}

TEST(EndOfInput, DuringCaptureCancelsTheTaskWithoutAnEvent) {
  json answers = json::array();
  // Spaced 50 ms apart, the answers run from 0 to 1950 ms, so most are still to come when the
  // input closes after the first.
  for (int index = 0; index < 40; ++index) {
    answers.push_back(
        {{"delayMs", index * 50}, {"result", {{"text", "word " + std::to_string(index)}}}});
  }
  // 1000 buffers 2 ms apart keep the audio thread busy for about 2 s, so it is normally still
  // delivering when the exit comes.
  json scenario{{"answers", answers}, {"audioBuffers", 1000}, {"audioBufferIntervalMs", 2}};
  HelperProcess helper(scenario, {"en-US"});
  std::optional<json> first = helper.nextEvent();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, resultEvent("word 0"));
  helper.closeStdin();
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  // Fewer than 40 shows that the run was cut off rather than played to its end.
  EXPECT_LT(outcome.events().size(), 40u);
  EXPECT_NE(outcome.events().back(), endEvent());
  // The audio thread may still deliver a buffer while the process ends.
  EXPECT_EQ(withoutAudioBuffers(outcome.trace).back(), "task.cancel");
  EXPECT_FALSE(contains(outcome.trace, "engine.stop")) << "the exit ends the engine";
}

TEST(EndOfInput, AfterStopEndsAtOnceWithoutTheFinalResult) {
  json scenario{{"answers",
                 {{{"after", "endAudio"},
                   {"delayMs", 3000},
                   {"result", {{"text", "late"}, {"final", true}}}}}}};
  HelperProcess helper(scenario, {"en-US"});
  ASSERT_TRUE(helper.waitForTrace("task.create"));
  helper.send("stop\n");
  // Seeing endAudio shows that the stop has been acted on before the input closes.
  ASSERT_TRUE(helper.waitForTrace("request.endAudio"));
  const double closedAt = helper.secondsSinceStart();
  helper.closeStdin();
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  EXPECT_EQ(outcome.stdoutText, "");
  // The result is due about 3 s after the audio ends and the timer about 4 s after the stop, so
  // 2.5 s from the close is below both.
  EXPECT_LT(outcome.seconds - closedAt, 2.5) << "neither the final result nor the timer is awaited";
  EXPECT_EQ(outcome.trace.back(), "task.cancel");
}

// --- The standard streams --------------------------------------------------------

TEST(StandardStreams, AHostThatClosedStandardOutputStillGetsStatusZero) {
  HelperProcess::Options options;
  options.closeStdoutAtStart = true;
  // The refusal still makes the helper write its two events, now with no one to read them.
  HelperProcess helper({{"speechAuthorization", {{"status", 1}}}}, {"en-US"}, options);
  Outcome outcome = helper.wait();
  // The helper ignores SIGPIPE; otherwise a write to the closed pipe would kill it and show up
  // here as a signal.
  EXPECT_TRUE(outcome.exited) << "died of signal " << outcome.signal;
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.stderrText, "");
}

TEST(StandardStreams, ClosingStandardOutputMidRunDoesNotKillTheHelper) {
  json answers = json::array();
  // The answers run from 0 to 270 ms, so the 400 ms pause below outlasts them.
  for (int index = 0; index < 10; ++index) {
    answers.push_back(
        {{"delayMs", index * 30}, {"result", {{"text", "word " + std::to_string(index)}}}});
  }
  answers.push_back({{"after", "endAudio"}, {"result", {{"text", "Done."}, {"final", true}}}});
  HelperProcess helper({{"answers", answers}}, {"en-US"});
  ASSERT_TRUE(helper.nextEvent());
  helper.closeStdout();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // results go to a closed pipe
  helper.send("stop\n");
  Outcome outcome = helper.wait();
  EXPECT_TRUE(outcome.exited) << "died of signal " << outcome.signal;
  EXPECT_EQ(outcome.exitStatus, 0);
  // A run ended by the timer would take at least the 0.4 s pause plus 4 s, well over this limit.
  EXPECT_LT(outcome.seconds, 3.5) << "the final result, not the timer, ends the run";
  EXPECT_EQ(outcome.stderrText, "");
}

TEST(StandardStreams, LinesLongerThanThePipeStayWholeOnANonBlockingStandardOutput) {
  // A host that hands over a non-blocking pipe: writes of a long line are cut
  // short or refused while the pipe is full, and each must be carried on
  // until the line is out, never dropped or left cut.
  json answers = json::array();
  std::vector<std::string> texts;
  for (int index = 0; index < 12; ++index) {
    // Each text has its own letter and length, from 300000 times 'a' to 300011 times 'l', so a
    // line that is cut, mixed with another or out of place is recognisable. All are far above the
    // 65536 bytes a Linux pipe holds by default.
    texts.push_back(std::string(300000 + index, static_cast<char>('a' + index)));
    answers.push_back({{"delayMs", 0}, {"result", {{"text", texts.back()}}}});
  }
  // The final result goes through the same crowded pipe, and the exit may follow only once it and
  // "end" are written in full.
  answers.push_back({{"delayMs", 0}, {"result", {{"text", "Done."}, {"final", true}}}});
  HelperProcess::Options options;
  options.nonBlockingStdout = true;
  HelperProcess helper({{"answers", answers}}, {"en-US"}, options);
  Outcome outcome = helper.wait();
  ASSERT_TRUE(followsProtocol(outcome));
  Events expected;
  for (const std::string& text : texts) expected.push_back(resultEvent(text));
  expected.push_back(resultEvent("Done."));
  expected.push_back(endEvent());
  // Equality in order also rules out a piece written twice when a write is resumed.
  EXPECT_EQ(outcome.events(), expected);
  EXPECT_EQ(outcome.stderrText, "");
}

}  // namespace
}  // namespace tarnwick::speech
