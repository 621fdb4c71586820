#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::speech::platform {

// The shape of the audio a node delivers. A format is usable only when
// sampleRate > 0 and channelCount > 0; a backend that cannot tell reports zeros.
struct AudioFormat {
  double sampleRate = 0;
  uint32_t channelCount = 0;
};

// One captured buffer: frameLength frames of interleaved 32-bit float samples
// (frameLength * format.channelCount values) in the format it was captured in.
// Buffers are immutable once delivered, so they can be handed on without a copy.
struct AudioPCMBuffer {
  AudioFormat format;
  uint32_t frameLength = 0;
  std::vector<float> samples;
};

// Position of a buffer in the capture stream, in frames since capture started.
struct AudioTime {
  int64_t sampleTime = 0;
};

// Called on the engine's audio thread, once per captured buffer, in capture order.
// It must return quickly: the audio thread does nothing else while it runs.
using TapBlock = std::function<void(std::shared_ptr<const AudioPCMBuffer>, AudioTime)>;

// The microphone input of an engine.
//
// Threads: every call comes from the main thread or the main queue, never from
// the audio thread. Failures are not reported here: an input that cannot be
// reached reports an unusable format.
class AudioInputNode {
 public:
  virtual ~AudioInputNode() = default;

  // The format the input delivers on `bus`. Only bus 0 exists.
  virtual AudioFormat outputFormatForBus(int bus) = 0;

  // Delivers captured audio of `format` to `block` in buffers of `bufferSize`
  // frames (the last one before a stop may be shorter) once the engine runs.
  // A second tap on the same bus replaces the first.
  virtual void installTap(int bus, uint32_t bufferSize, AudioFormat format, TapBlock block) = 0;

  // Stops delivering to the tap on `bus`; when it returns the block is not
  // running and is never called again. Removing a tap that is not there is harmless.
  virtual void removeTap(int bus) = 0;
};

// A capture engine owning one microphone input. Made empty: it touches no audio
// device until it is prepared or asked for its input's format.
//
// Threads: every call comes from the main thread or the main queue.
class AudioEngine {
 public:
  virtual ~AudioEngine() = default;

  virtual AudioInputNode& inputNode() = 0;

  // Allocates what starting needs; failures surface in start().
  virtual void prepare() = 0;

  // Starts capture. Returns false, with a human-readable reason in `error`
  // when it is not null, when capture cannot start.
  virtual bool start(std::string* error) = 0;

  // Stops capture; harmless on an engine that never started.
  virtual void stop() = 0;
};

// Makes the engine of the linked platform.
std::unique_ptr<AudioEngine> makeAudioEngine();

}  // namespace tarnwick::speech::platform
