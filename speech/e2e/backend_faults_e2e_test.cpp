// The installed helper when the machine fails it mid-dictation: the sound
// server dies, or the microphone is taken away. The run still ends as the
// protocol says, with "end" (after "error" when recognition fails) within the
// finishing timer of the "stop", or at once at the end of input, and the
// process exits with status 0.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/hub_cache.h"
#include "e2e/recordings.h"
#include "e2e/virtual_microphone.h"
#include "testing/child_process.h"

namespace tarnwick::speech::e2e {
namespace {

using nlohmann::json;
using testing::ChildExit;
using testing::ChildProcess;
using testing::describe;
using testing::TimedLine;

ChildProcess startHelper(const VirtualMicrophone& microphone) {
  static const PrivateHubCache models({kTestModel});
  return ChildProcess({TARNWICK_SPEECH_PATH, "en-US"},
                      {{"PULSE_SERVER", microphone.serverAddress()},
                       {"HOME", microphone.clientHome()},
                       {"LANG", "C.UTF-8"},
                       {"HF_HUB_CACHE", models.path().string()}});
}

// Every line is one whole event; the last is "end", at most one "error"
// comes directly before it, and nothing else but results.
void expectEndedByProtocol(const ChildProcess& helper) {
  const std::vector<TimedLine> lines = helper.lines();
  ASSERT_FALSE(lines.empty()) << describe(helper);
  ASSERT_EQ(helper.stdoutText().back(), '\n') << "a line in part\n" << describe(helper);
  std::vector<json> events;
  for (const TimedLine& line : lines) events.push_back(json::parse(line.text));
  EXPECT_EQ(events.back(), json({{"type", "end"}})) << describe(helper);
  for (size_t index = 0; index + 1 < events.size(); ++index) {
    const std::string type = events[index].value("type", "");
    if (type == "error") {
      EXPECT_EQ(index + 2, events.size()) << describe(helper);
    } else {
      EXPECT_EQ(type, "result") << describe(helper);
    }
  }
}

// Audio that nobody records is lost, as from a live microphone: speech is
// played only once the helper records.
bool waitForCapture(const VirtualMicrophone& microphone) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!microphone.firstCaptureOpenedAt()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class BackendFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(microphone_.ready()) << microphone_.daemonLog(); }

  // Speech plays, the fault strikes while it plays, then the host stops.
  void faultMidSpeechThenStop(const std::function<void()>& fault) {
    ChildProcess helper = startHelper(microphone_);
    ASSERT_TRUE(waitForCapture(microphone_)) << describe(helper);
    microphone_.play(roomTone(0.5, microphone_.format()));
    microphone_.play(readWave(librivoxRecording("0880").path, microphone_.format()));
    ASSERT_TRUE(helper.waitForLine("\"result\"", 30)) << describe(helper);
    fault();
    const double stoppedAt = helper.secondsSinceStart();
    helper.sendLine("stop");
    const ChildExit exit = helper.wait(15);
    EXPECT_TRUE(exit.exited) << describe(helper);
    EXPECT_EQ(exit.status, 0);
    EXPECT_LT(exit.seconds - stoppedAt, 4.0 + 1.5) << "the finishing timer bounds the wait";
    expectEndedByProtocol(helper);
  }

  VirtualMicrophone microphone_;
};

TEST_F(BackendFaults, TheSoundServerKilledMidSpeechStillEndsTheRun) {
  faultMidSpeechThenStop([this] { microphone_.stopDaemon(); });
}

TEST_F(BackendFaults, TheMicrophoneRemovedMidSpeechStillEndsTheRun) {
  faultMidSpeechThenStop([this] { ASSERT_TRUE(microphone_.removeMicrophone()); });
}

TEST_F(BackendFaults, TheEndOfInputAfterTheMicrophoneWasRemovedExitsAtOnce) {
  ChildProcess helper = startHelper(microphone_);
  ASSERT_TRUE(waitForCapture(microphone_)) << describe(helper);
  microphone_.play(roomTone(0.5, microphone_.format()));
  microphone_.play(readWave(librivoxRecording("0880").path, microphone_.format()));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // mid-speech
  ASSERT_TRUE(microphone_.removeMicrophone());
  const double closedAt = helper.secondsSinceStart();
  helper.closeStdin();
  const ChildExit exit = helper.wait(10);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_LT(exit.seconds - closedAt, 2.0);
  EXPECT_EQ(helper.stdoutText().find("\"end\""), std::string::npos) << describe(helper);
  EXPECT_EQ(helper.stdoutText().empty() ? '\n' : helper.stdoutText().back(), '\n');
}

}  // namespace
}  // namespace tarnwick::speech::e2e
