// The scripted audio engine: reports the scenario's input format and, once
// started with a tap installed, hands numbered, silent buffers to the tap from
// an audio thread of its own, as a real engine would.
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/scripted/scripted_scenario.h"
#include "platform/scripted/scripted_services.h"
#include "platform/scripted/scripted_trace.h"

namespace tarnwick::speech::platform {
namespace {

// What the input node and its audio thread share. Never freed while the audio
// thread may still use it.
struct Capture {
  std::mutex mutex;
  bool running = false;
  TapBlock tap;
  AudioFormat tapFormat;
  uint32_t tapFrames = 0;
};

class ScriptedInputNode final : public AudioInputNode {
 public:
  explicit ScriptedInputNode(std::shared_ptr<Capture> capture) : capture_(std::move(capture)) {}

  AudioFormat outputFormatForBus(int bus) override {
    trace("input.outputFormat " + std::to_string(bus));
    return scenario().inputFormat;
  }

  void installTap(int bus, uint32_t bufferSize, AudioFormat format, TapBlock block) override {
    std::lock_guard<std::mutex> hold(capture_->mutex);
    trace("input.installTap " + std::to_string(bus) + " " + std::to_string(bufferSize));
    capture_->tap = std::move(block);
    capture_->tapFormat = format;
    capture_->tapFrames = bufferSize;
  }

  // Under the lock the audio thread holds while it calls the tap, so once this
  // returns the tap is not running and is never called again.
  void removeTap(int bus) override {
    std::lock_guard<std::mutex> hold(capture_->mutex);
    trace("input.removeTap " + std::to_string(bus));
    capture_->tap = nullptr;
  }

 private:
  std::shared_ptr<Capture> capture_;
};

std::shared_ptr<AudioPCMBuffer> numberedBuffer(const Capture& capture, int number) {
  auto buffer = std::make_shared<AudioPCMBuffer>();
  buffer->format = capture.tapFormat;
  buffer->frameLength = capture.tapFrames;
  buffer->samples.assign(static_cast<size_t>(capture.tapFrames) * capture.tapFormat.channelCount,
                         0.0f);
  if (!buffer->samples.empty()) buffer->samples[0] = bufferNumberSample(number);
  return buffer;
}

void deliverBuffers(std::shared_ptr<Capture> capture, int buffers, int intervalMs) {
  for (int index = 0; index < buffers; ++index) {
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    std::lock_guard<std::mutex> hold(capture->mutex);
    if (!capture->running || !capture->tap) return;
    trace("input.tap #" + std::to_string(index));
    capture->tap(numberedBuffer(*capture, index),
                 AudioTime{static_cast<int64_t>(index) * capture->tapFrames});
  }
}

class ScriptedAudioEngine final : public AudioEngine {
 public:
  ScriptedAudioEngine() : capture_(std::make_shared<Capture>()), input_(capture_) {
    trace("engine.init");
  }

  AudioInputNode& inputNode() override { return input_; }

  void prepare() override { trace("engine.prepare"); }

  bool start(std::string* error) override {
    trace("engine.start");
    if (!scenario().engineStarts) {
      if (error) *error = "the scripted engine does not start";
      return false;
    }
    {
      std::lock_guard<std::mutex> hold(capture_->mutex);
      capture_->running = true;
    }
    if (scenario().audioBuffers > 0) {
      std::thread(deliverBuffers, capture_, scenario().audioBuffers,
                  scenario().audioBufferIntervalMs)
          .detach();
    }
    return true;
  }

  void stop() override {
    std::lock_guard<std::mutex> hold(capture_->mutex);
    trace("engine.stop");
    capture_->running = false;
  }

 private:
  std::shared_ptr<Capture> capture_;
  ScriptedInputNode input_;
};

}  // namespace

std::unique_ptr<AudioEngine> makeScriptedAudioEngine() {
  return std::make_unique<ScriptedAudioEngine>();
}

}  // namespace tarnwick::speech::platform
