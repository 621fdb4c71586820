#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/audio_engine.h"
#include "platform/linux/pulseaudio_connection.h"

namespace tarnwick::speech::platform {

// The microphone input: the sound server's default source, recorded as
// interleaved 32-bit floats at the source's own rate and channel count (the
// server converts only the sample type). The tap runs on the connection's main
// loop thread, which is the capture thread.
class PulseAudioInputNode : public AudioInputNode {
 public:
  explicit PulseAudioInputNode(PulseAudioConnection& connection) : connection_(connection) {}
  ~PulseAudioInputNode() override;

  // The default source's format, asked once; zeros without a server or a source.
  AudioFormat outputFormatForBus(int bus) override;
  void installTap(int bus, uint32_t bufferSize, AudioFormat format, TapBlock block) override;
  void removeTap(int bus) override;

  // For the engine.
  bool startCapture(std::string* error);
  void stopCapture();

 private:
  struct Tap {
    uint32_t bufferSize = 0;
    AudioFormat format;
    TapBlock block;
  };

  void onReadable(size_t bytes);
  void deliverPending(bool partialToo);
  void disconnectStream();

  PulseAudioConnection& connection_;
  std::optional<PulseAudioSource> source_;
  bool askedForSource_ = false;
  // The fields below belong to the capture thread: they change only with the
  // main loop locked.
  std::optional<Tap> tap_;
  pa_stream* stream_ = nullptr;
  AudioFormat streamFormat_;
  std::vector<float> pending_;
  int64_t framesDelivered_ = 0;
};

class PulseAudioEngine : public AudioEngine {
 public:
  PulseAudioEngine() : input_(PulseAudioConnection::shared()) {}
  explicit PulseAudioEngine(PulseAudioConnection& connection) : input_(connection) {}

  AudioInputNode& inputNode() override { return input_; }
  void prepare() override {}
  bool start(std::string* error) override { return input_.startCapture(error); }
  void stop() override { input_.stopCapture(); }

 private:
  PulseAudioInputNode input_;
};

}  // namespace tarnwick::speech::platform
