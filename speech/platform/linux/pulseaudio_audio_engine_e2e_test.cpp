// The PulseAudio backends against a private sound server, driven through the
// platform interfaces directly.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "e2e/virtual_microphone.h"
#include "platform/linux/pulseaudio_audio_engine.h"
#include "platform/linux/pulseaudio_connection.h"
#include "platform/linux/pulseaudio_microphone_authorization.h"

namespace tarnwick::speech::e2e {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// The tap's callback fills this on another thread while the test reads it, so every access takes
// the mutex. An index names the same delivery in buffers and times.
struct Captured {
  std::mutex mutex;
  std::vector<std::shared_ptr<const AudioPCMBuffer>> buffers;
  std::vector<int64_t> times;
  bool onCallingThread = false;
};

// A loud 440 Hz tone in the microphone's format.
Samples tone(double seconds, MicrophoneFormat format) {
  // The frame count is truncated before it is multiplied by the channels, so the samples end on a
  // whole frame: one second at 48000 Hz in stereo gives 96000 samples.
  Samples samples(static_cast<size_t>(seconds * format.rate) * format.channels);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Integer division gives the interleaved samples of one frame the same index, so each channel
    // carries the same tone.
    const size_t frame = i / format.channels;
    samples[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * frame / format.rate));
  }
  return samples;
}

TEST(PulseAudioEngine, RecordsTheDefaultSourceInItsOwnFormatIn1024FrameBuffers) {
  VirtualMicrophone microphone(VirtualMicrophone::Options{.format = {48000, 2}});
  ASSERT_TRUE(microphone.ready()) << microphone.daemonLog();
  PulseAudioConnection connection(microphone.serverAddress());
  PulseAudioMicrophoneAuthorization authorization(connection);
  EXPECT_EQ(authorization.authorizationStatus(), kMicrophoneAuthorized);

  PulseAudioEngine engine(connection);
  const AudioFormat format = engine.inputNode().outputFormatForBus(0);
  EXPECT_EQ(format.sampleRate, 48000);
  EXPECT_EQ(format.channelCount, 2u);

  Captured captured;
  const auto mainThread = std::this_thread::get_id();
  engine.inputNode().installTap(0, 1024, format, [&](auto buffer, AudioTime time) {
    std::lock_guard lock(captured.mutex);
    captured.buffers.push_back(buffer);
    captured.times.push_back(time.sampleTime);
    if (std::this_thread::get_id() == mainThread) captured.onCallingThread = true;
  });
  engine.prepare();
  std::string error;
  ASSERT_TRUE(engine.start(&error)) << error;
  microphone.play(tone(1.0, microphone.format()));
  ASSERT_TRUE(microphone.waitUntilPlayed(10));
  // Leaves time for the last played frames to travel through the server to the tap before the
  // engine stops.
  std::this_thread::sleep_for(200ms);
  engine.stop();
  engine.inputNode().removeTap(0);
  size_t countAtRemoval;
  {
    std::lock_guard lock(captured.mutex);
    countAtRemoval = captured.buffers.size();
  }
  // A callback still arriving after removeTap() would show up during this pause as a count above
  // countAtRemoval.
  std::this_thread::sleep_for(200ms);

  std::lock_guard lock(captured.mutex);
  EXPECT_EQ(captured.buffers.size(), countAtRemoval);
  EXPECT_FALSE(captured.onCallingThread);
  // A second is 48000 / 1024, or about 46.9 buffers; asking for 40 leaves some slack.
  ASSERT_GE(captured.buffers.size(), 40u);  // at least the second of tone
  double loudest = 0;
  int64_t expectedTime = 0;
  for (size_t i = 0; i < captured.buffers.size(); ++i) {
    const AudioPCMBuffer& buffer = *captured.buffers[i];
    EXPECT_EQ(buffer.format.sampleRate, 48000);
    EXPECT_EQ(buffer.format.channelCount, 2u);
    // The last buffer is exempt from the full length, since capture can stop partway through one.
    if (i + 1 < captured.buffers.size()) {
      EXPECT_EQ(buffer.frameLength, 1024u);
    }
    EXPECT_EQ(buffer.samples.size(), buffer.frameLength * 2u);
    // Sample times count frames from zero (0, 1024, 2048), so a dropped or repeated buffer breaks
    // the sequence.
    EXPECT_EQ(captured.times[i], expectedTime);
    expectedTime += buffer.frameLength;
    for (float sample : buffer.samples) loudest = std::max(loudest, double(std::fabs(sample)));
  }
  // The peak of 10000 becomes about 0.305 as a float; silence or a wrong scale falls outside the
  // tolerance.
  EXPECT_NEAR(loudest, 10000 / 32768.0, 0.02);
}

TEST(PulseAudioEngine, WithoutAServerTheFormatIsUnusableAndCaptureDoesNotStart) {
  PulseAudioConnection connection("unix:/nonexistent/tarnwick/native");
  PulseAudioMicrophoneAuthorization authorization(connection);
  // No server is no refusal: the capture fails instead.
  EXPECT_EQ(authorization.authorizationStatus(), kMicrophoneAuthorized);
  PulseAudioEngine engine(connection);
  const AudioFormat format = engine.inputNode().outputFormatForBus(0);
  EXPECT_EQ(format.sampleRate, 0);
  EXPECT_EQ(format.channelCount, 0u);
  engine.inputNode().installTap(0, 1024, format, [](auto, AudioTime) {});
  std::string error;
  EXPECT_FALSE(engine.start(&error));
  EXPECT_FALSE(error.empty());
  // Teardown also runs after the failed start, so both calls have to cope with an engine that
  // never recorded.
  engine.stop();
  engine.inputNode().removeTap(0);
}

TEST(PulseAudioEngine, AServerThatRefusesUsIsTheMicrophoneDenied) {
  if (!VirtualMicrophone::canRefuseClients())
    GTEST_SKIP() << "needs root to run the server as another user";
  VirtualMicrophone microphone(VirtualMicrophone::Options{.format = {}, .anonymousAccess = false});
  ASSERT_TRUE(microphone.ready()) << microphone.daemonLog();
  // libpulse looks for its client files under HOME, so this has to come before
  // authorizationStatus(), which makes the connection.
  setenv("HOME", microphone.clientHome().c_str(), 1);
  PulseAudioConnection connection(microphone.serverAddress());
  PulseAudioMicrophoneAuthorization authorization(connection);
  EXPECT_EQ(authorization.authorizationStatus(), kMicrophoneDenied);
  // Starts as true so that the final check passes only if the callback wrote false.
  bool granted = true;
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  authorization.requestAccess([&](bool value) {
    std::lock_guard lock(mutex);
    granted = value;
    done = true;
    // Notifying under the mutex keeps the waiting test from returning and destroying the condition
    // variable during the call.
    answered.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate covers an answer that came before the wait began.
  ASSERT_TRUE(answered.wait_for(lock, 5s, [&] { return done; }));
  EXPECT_FALSE(granted);
}

}  // namespace
}  // namespace tarnwick::speech::e2e
