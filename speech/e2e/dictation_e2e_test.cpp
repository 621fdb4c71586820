// The installed helper, end to end: tarnwick-speech started as a host starts
// it, recording from a private sound server whose microphone plays Debian's
// test recordings in real time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/hub_cache.h"
#include "e2e/recordings.h"
#include "e2e/virtual_microphone.h"
#include "e2e/word_error_rate.h"
#include "testing/child_process.h"

namespace tarnwick::speech::e2e {
namespace {

using testing::ChildExit;
using testing::ChildProcess;
using testing::describe;
using testing::TimedLine;

using nlohmann::json;

// The word error rates the tests allow, with the small neural model they
// dictate with (kTestModel). Decoded offline it reads 0870 without an error
// and one word of 0880 wrong (0.125: "ill-sposed"); a lost or garbled
// stretch of audio costs more than the margin of about one more word.
constexpr double kBound0870 = 0.1;
constexpr double kBound0880 = 0.25;
constexpr double kBound0880Then0930Then0890 = 0.15;
// pocketsphinx_continuous -infile's on the same audio (the fallback where no
// neural model is installed feeds the same engine live and does as well),
// with the same margin.
constexpr double kPocketSphinx0870 = 0.364 + 0.05;

// The final result ends the run, not the finishing timer, which cannot fire
// before 4 s after "stop": any bound below that fails a run ended by the
// timer. On an idle machine "end" comes about a millisecond after "stop";
// the bound leaves room for a loaded one, where the recognizer may still be
// catching up with the audio (how fast the end comes is for `make bench`).
constexpr double kStopToEndBound = 3.0;

std::vector<json> eventsOf(const ChildProcess& helper) {
  std::vector<json> events;
  for (const TimedLine& line : helper.lines()) {
    events.push_back(json::parse(line.text, nullptr, /*allow_exceptions=*/false));
  }
  return events;
}

// The text of the last "result" event.
std::string lastResult(const std::vector<json>& events) {
  std::string text;
  for (const json& event : events) {
    if (event.value("type", "") == "result") text = event.value("text", "");
  }
  return text;
}

// The run, already over or ending by itself, failed with `code`: exactly an
// "error" event and "end", exit status 0 and nothing on standard error.
void expectFailedWith(ChildProcess& helper, const std::string& code) {
  const ChildExit exit = helper.wait(15);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  const auto events = eventsOf(helper);
  ASSERT_EQ(events.size(), 2u) << describe(helper);
  EXPECT_EQ(events[0], json({{"type", "error"}, {"error", code}}));
  EXPECT_EQ(events[1], json({{"type", "end"}}));
  EXPECT_EQ(helper.stderrText(), "");
}

// Sends "stop" and waits for "end", which must follow within kStopToEndBound.
void stopAndExpectTheFinalResultToEnd(ChildProcess& helper) {
  const Clock::time_point stoppedAt = Clock::now();
  helper.sendLine("stop");
  const std::optional<size_t> end = helper.waitForLine("\"end\"", 10);
  ASSERT_TRUE(end) << describe(helper);
  const double seconds =
      std::chrono::duration<double>(helper.lines().at(*end).at - stoppedAt).count();
  EXPECT_LT(seconds, kStopToEndBound) << "\"end\" came " << seconds << " s after \"stop\"\n"
                                      << describe(helper);
}

// The hub cache the helper finds its models in: only the tests' small model.
const PrivateHubCache& testModels() {
  static const PrivateHubCache cache({kTestModel});
  return cache;
}

ChildProcess startHelper(const std::string& server, const std::string& home,
                         const std::filesystem::path& models = testModels().path()) {
  return ChildProcess({TARNWICK_SPEECH_PATH, "en-US"}, {{"PULSE_SERVER", server},
                                                        {"HOME", home},
                                                        {"LANG", "C.UTF-8"},
                                                        {"HF_HUB_CACHE", models.string()}});
}

class Dictation : public ::testing::Test {
 protected:
  Dictation() = default;
  explicit Dictation(SoundServer server) : microphone_(onServer(server)) {}

  static VirtualMicrophone::Options onServer(SoundServer server) {
    VirtualMicrophone::Options options;
    options.server = server;
    return options;
  }

  void SetUp() override {
    ASSERT_TRUE(microphone_.ready()) << microphone_.daemonLog();
    ASSERT_TRUE(testModels().complete())
        << kTestModel << " is not in the hub's cache: run tools/fetch-speech-models.sh";
  }

  // Stops when the microphone has played everything, then waits for the end.
  ChildExit stopAfterPlaying(ChildProcess& helper, double extraSeconds = 0.8) {
    EXPECT_TRUE(microphone_.waitUntilPlayed(60));
    std::this_thread::sleep_for(std::chrono::duration<double>(extraSeconds));
    stopAndExpectTheFinalResultToEnd(helper);
    return helper.wait(5);
  }

  VirtualMicrophone microphone_;
};

// The main cases once more on each sound server a Debian desktop may run:
// PulseAudio, and PipeWire with pipewire-pulse.
class DictationOnEachServer : public Dictation, public ::testing::WithParamInterface<SoundServer> {
 protected:
  DictationOnEachServer() : Dictation(GetParam()) {}

  void SetUp() override {
    if (!VirtualMicrophone::installed(GetParam()))
      GTEST_SKIP() << "needs pipewire, wireplumber, pipewire-pulse, dbus-daemon and pactl";
    Dictation::SetUp();
  }
};

INSTANTIATE_TEST_SUITE_P(, DictationOnEachServer,
                         ::testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& info) {
                           return info.param == SoundServer::PipeWire ? "PipeWire" : "PulseAudio";
                         });

TEST_P(DictationOnEachServer, ARecordingGivesResultsWhileItPlaysAndItsTextAfterStop) {
  const Recording recording = librivoxRecording("0870");
  ChildProcess helper = startHelper(microphone_.serverAddress(), microphone_.clientHome());
  microphone_.play(roomTone(0.5, microphone_.format()));
  const size_t clip = microphone_.play(readWave(recording.path, microphone_.format()));
  ASSERT_TRUE(helper.waitForLine("\"result\"", 15)) << describe(helper);
  const ChildExit exit = stopAfterPlaying(helper);

  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(helper.stderrText(), "");
  const auto lines = helper.lines();
  const auto events = eventsOf(helper);
  ASSERT_GE(events.size(), 2u) << describe(helper);
  EXPECT_EQ(events.back(), json({{"type", "end"}}));
  EXPECT_EQ(events[events.size() - 2].value("type", ""), "result") << describe(helper);
  // Results came while the recording was still playing.
  ASSERT_TRUE(microphone_.clipEnd(clip));
  EXPECT_LT(lines.front().at, *microphone_.clipEnd(clip)) << describe(helper);
  EXPECT_LE(wordErrorRate(recording.transcript, lastResult(events)), kBound0870)
      << describe(helper);
}

TEST_F(Dictation, UtterancesWithPausesMakeOneTranscriptInTheirOrder) {
  const std::vector<Recording> recordings = {librivoxRecording("0880"), librivoxRecording("0930"),
                                             librivoxRecording("0890")};
  ChildProcess helper = startHelper(microphone_.serverAddress(), microphone_.clientHome());
  std::string reference;
  microphone_.play(roomTone(0.5, microphone_.format()));
  for (const Recording& recording : recordings) {
    microphone_.play(readWave(recording.path, microphone_.format()));
    microphone_.play(roomTone(1.5, microphone_.format()));
    reference += recording.transcript + " ";
  }
  const ChildExit exit = stopAfterPlaying(helper, 0.2);
  EXPECT_EQ(exit.status, 0);
  const auto events = eventsOf(helper);
  EXPECT_EQ(events.back(), json({{"type", "end"}})) << describe(helper);
  EXPECT_LE(wordErrorRate(reference, lastResult(events)), kBound0880Then0930Then0890)
      << describe(helper);
  // Each utterance closes as a sentence of its own.
  const std::string text = lastResult(events);
  EXPECT_GE(std::count(text.begin(), text.end(), '.'), 3) << text;
}

TEST_F(Dictation, WithoutANeuralModelPocketSphinxDictatesEnglish) {
  const Recording recording = librivoxRecording("0870");
  const PrivateHubCache empty;
  ChildProcess helper =
      startHelper(microphone_.serverAddress(), microphone_.clientHome(), empty.path());
  microphone_.play(roomTone(0.5, microphone_.format()));
  microphone_.play(readWave(recording.path, microphone_.format()));
  const ChildExit exit = stopAfterPlaying(helper);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(helper.stderrText(), "");
  EXPECT_LE(wordErrorRate(recording.transcript, lastResult(eventsOf(helper))), kPocketSphinx0870)
      << describe(helper);
}

TEST_P(DictationOnEachServer, SilenceAloneEndsWithNoSpeech) {
  ChildProcess helper = startHelper(microphone_.serverAddress(), microphone_.clientHome());
  microphone_.play(roomTone(2.0, microphone_.format()));
  stopAfterPlaying(helper, 0);
  expectFailedWith(helper, "no-speech");
}

TEST_F(Dictation, ClosingStdinMidSpeechExitsAtOnceWithoutEnd) {
  ChildProcess helper = startHelper(microphone_.serverAddress(), microphone_.clientHome());
  microphone_.play(roomTone(0.3, microphone_.format()));
  microphone_.play(readWave(librivoxRecording("0870").path, microphone_.format()));
  ASSERT_TRUE(helper.waitForLine("\"result\"", 15)) << describe(helper);
  helper.closeStdin();
  const auto closedAt = Clock::now();
  const ChildExit exit = helper.wait(5);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_LT(Clock::now() - closedAt, std::chrono::seconds(2));
  for (const json& event : eventsOf(helper)) {
    EXPECT_EQ(event.value("type", ""), "result") << describe(helper);
  }
  EXPECT_EQ(helper.stderrText(), "");
}

TEST_F(Dictation, AServerThatGoesAwayMidRunStillLetsTheRunEnd) {
  const Recording recording = librivoxRecording("0880");
  ChildProcess helper = startHelper(microphone_.serverAddress(), microphone_.clientHome());
  microphone_.play(roomTone(0.5, microphone_.format()));
  microphone_.play(readWave(recording.path, microphone_.format()));
  ASSERT_TRUE(microphone_.waitUntilPlayed(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  microphone_.stopDaemon();
  stopAndExpectTheFinalResultToEnd(helper);
  const ChildExit exit = helper.wait(5);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(helper.stderrText(), "");
  EXPECT_LE(wordErrorRate(recording.transcript, lastResult(eventsOf(helper))), kBound0880)
      << describe(helper);
}

TEST(DictationInStereo, A48kHzStereoMicrophoneIsRecognizedToo) {
  VirtualMicrophone stereo(VirtualMicrophone::Options{.format = {48000, 2}});
  ASSERT_TRUE(stereo.ready()) << stereo.daemonLog();
  const Recording recording = librivoxRecording("0880");
  ChildProcess helper = startHelper(stereo.serverAddress(), stereo.clientHome());
  stereo.play(roomTone(0.5, stereo.format()));
  stereo.play(readWave(recording.path, stereo.format()));
  ASSERT_TRUE(stereo.waitUntilPlayed(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  stopAndExpectTheFinalResultToEnd(helper);
  EXPECT_EQ(helper.wait(5).status, 0);
  EXPECT_LE(wordErrorRate(recording.transcript, lastResult(eventsOf(helper))), kBound0880)
      << describe(helper);
}

// The neural model's runtime would keep usage data (a device identifier and
// an event database under the home, a log file in /tmp for each process)
// unless told not to: a dictation writes nothing of its own anywhere,
// whatever the environment asks of the runtime.
TEST(DictationFiles, ARunWritesNoFileAnywhere) {
  VirtualMicrophone microphone;
  ASSERT_TRUE(microphone.ready()) << microphone.daemonLog();
  char pattern[] = "/tmp/tarnwick-speech-home-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path home = pattern;
  ChildProcess helper({TARNWICK_SPEECH_PATH, "en-US"},
                      {{"PULSE_SERVER", microphone.serverAddress()},
                       {"HOME", home.string()},
                       {"XDG_CACHE_HOME", (home / ".cache").string()},
                       {"HF_HUB_CACHE", testModels().path().string()},
                       {"ORT_DISABLE_TELEMETRY", "0"},
                       {"LANG", "C.UTF-8"}});
  const std::string runtimeLog = "/tmp/mat-debug-" + std::to_string(helper.pid()) + ".log";
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the model has loaded by then
  helper.sendLine("stop");
  EXPECT_TRUE(helper.wait(10).exited) << describe(helper);
  // Only the sound server's client keeps its folder (PulseAudio's own
  // .config/pulse, where it looks for a cookie).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    const std::string inside = entry.path().lexically_relative(home).string();
    EXPECT_TRUE(inside == ".config" || inside.rfind(".config/pulse", 0) == 0) << inside;
  }
  EXPECT_FALSE(std::filesystem::exists(runtimeLog));
  std::filesystem::remove_all(home);
}

TEST(DictationWithoutServer, NoSoundServerGivesAudioCapture) {
  ChildProcess helper = startHelper("unix:/nonexistent/tarnwick/native", "/nonexistent");
  expectFailedWith(helper, "audio-capture");
}

TEST(DictationWithoutMicrophone, AServerWithOnlyASinkMonitorGivesAudioCapture) {
  VirtualMicrophone server(
      VirtualMicrophone::Options{.format = {}, .anonymousAccess = true, .withMicrophone = false});
  ASSERT_TRUE(server.ready()) << server.daemonLog();
  ChildProcess helper = startHelper(server.serverAddress(), server.clientHome());
  expectFailedWith(helper, "audio-capture");
}

TEST(DictationRefused, AServerThatRefusesUsIsTheMicrophoneDenied) {
  if (!VirtualMicrophone::canRefuseClients())
    GTEST_SKIP() << "needs root to run the server as another user";
  VirtualMicrophone locked(VirtualMicrophone::Options{.format = {}, .anonymousAccess = false});
  ASSERT_TRUE(locked.ready()) << locked.daemonLog();
  ChildProcess helper = startHelper(locked.serverAddress(), locked.clientHome());
  expectFailedWith(helper, "not-allowed");
}

}  // namespace
}  // namespace tarnwick::speech::e2e
