/*
 * Records from the default source and cuts the incoming samples into buffers of the size the tap
 * asked for. Starting opens a stream whose read callback collects samples in pending_ and hands
 * full buffers to the tap on the main loop thread. Stopping runs one last delivery on that same
 * thread before the stream is closed. The main loop lock guards what both threads touch, and is
 * held whenever a callback runs.
 */
#include "platform/linux/pulseaudio_audio_engine.h"

#include <cstring>

namespace tarnwick::speech::platform {

namespace {

constexpr double kStreamTimeout = 5.0;
// The server hands over audio in pieces of a quarter of the tap's buffer, so
// that little waits in the server when capture stops.
constexpr uint32_t kPiecesPerBuffer = 4;

// Locks the connection's main loop for a scope.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
    pa_threaded_mainloop_lock(mainloop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

void set(std::string* error, const char* reason) {
  if (error) *error = reason;
}

}  // namespace

// The read callback holds a plain pointer to this node, so the stream must be gone before the
// members are.
PulseAudioInputNode::~PulseAudioInputNode() { stopCapture(); }

AudioFormat PulseAudioInputNode::outputFormatForBus(int bus) {
  if (bus != 0) return {};
  if (!askedForSource_) {
    // Set before asking, so that a missing source is remembered too and not looked up again.
    askedForSource_ = true;
    source_ = connection_.defaultSource();
  }
  if (!source_) return {};
  return AudioFormat{.sampleRate = static_cast<double>(source_->sampleSpec.rate),
                     .channelCount = source_->sampleSpec.channels};
}

void PulseAudioInputNode::installTap(int bus, uint32_t bufferSize, AudioFormat format,
                                     TapBlock block) {
  if (bus != 0 || bufferSize == 0) return;
  Tap tap{.bufferSize = bufferSize, .format = format, .block = std::move(block)};
  if (connection_.state() != PulseAudioConnection::State::connected) {
    tap_ = std::move(tap);
    return;
  }
  // The capture thread reads tap_ while delivering, so it may only be replaced under the lock.
  MainloopLock lock(connection_.mainloop());
  tap_ = std::move(tap);
}

void PulseAudioInputNode::removeTap(int bus) {
  if (bus != 0) return;
  if (connection_.state() != PulseAudioConnection::State::connected) {
    tap_.reset();
    return;
  }
  // The tap runs with the main loop locked: once we hold the lock it is not
  // running, and without a tap it is not called again.
  MainloopLock lock(connection_.mainloop());
  tap_.reset();
  pending_.clear();
}

// Returns true without change when a stream is already open. Each failure after the stream is
// created closes it again, so a later call starts afresh.
bool PulseAudioInputNode::startCapture(std::string* error) {
  const AudioFormat sourceFormat = outputFormatForBus(0);
  if (sourceFormat.sampleRate <= 0 || sourceFormat.channelCount == 0) {
    set(error, connection_.state() == PulseAudioConnection::State::connected
                   ? "the sound server has no microphone"
                   : "no sound server could be reached");
    return false;
  }
  MainloopLock lock(connection_.mainloop());
  if (stream_) return true;
  const AudioFormat format = tap_ ? tap_->format : sourceFormat;
  // The upper bound also keeps the channel count within the uint8_t it is cast to below.
  if (format.sampleRate <= 0 || format.channelCount == 0 || format.channelCount > PA_CHANNELS_MAX) {
    set(error, "the tap asks for an unusable format");
    return false;
  }
  pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE,
                      .rate = static_cast<uint32_t>(format.sampleRate),
                      .channels = static_cast<uint8_t>(format.channelCount)};
  pa_channel_map map = source_->channelMap;
  // The source's own channel map fits only an equal channel count; a mono tap on a stereo source,
  // for example, gets a default map.
  if (map.channels != spec.channels) {
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  }
  stream_ = pa_stream_new(connection_.context(), "dictation", &spec, &map);
  if (!stream_) {
    set(error, "the sound server refused a recording stream");
    return false;
  }
  streamFormat_ = format;
  pending_.clear();
  framesDelivered_ = 0;
  // Each state change signals the main loop, which wakes the wait for the stream to become ready.
  pa_stream_set_state_callback(
      stream_,
      [](pa_stream*, void* data) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0);
      },
      connection_.mainloop());
  pa_stream_set_read_callback(
      stream_,
      [](pa_stream*, size_t bytes, void* node) {
        static_cast<PulseAudioInputNode*>(node)->onReadable(bytes);
      },
      this);

  const uint32_t bufferFrames = tap_ ? tap_->bufferSize : 1024;
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  // In bytes: a 1024-frame stereo tap gives 8 * 256 = 2048. The minimum of one frame matters for
  // taps of fewer than four frames, where the division gives 0.
  attributes.fragsize =
      static_cast<uint32_t>(pa_frame_size(&spec) * std::max(1u, bufferFrames / kPiecesPerBuffer));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream_, source_->name.c_str(), &attributes, flags) < 0) {
    disconnectStream();
    set(error, "the sound server refused to record from the microphone");
    return false;
  }
  connection_.waitLocked([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; },
                         kStreamTimeout);
  // The wait also ends on a failed stream or on the timeout, so leaving it does not yet mean
  // success.
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    disconnectStream();
    set(error, "the recording stream did not start");
    return false;
  }
  return true;
}

// Must not be called from the tap: that is the main loop thread, which cannot wait for itself.
// Call it before removeTap if the tail of the recording matters, since without a tap the pending
// samples are discarded.
void PulseAudioInputNode::stopCapture() {
  // Only this thread starts and stops streams, so stream_ can be read unlocked.
  if (!stream_) return;
  pa_threaded_mainloop* mainloop = connection_.mainloop();
  MainloopLock lock(mainloop);
  if (!stream_) return;
  // The last, shorter buffer goes to the tap on the capture thread, like all
  // the others: a deferred event runs it there while this thread waits.
  struct Stop {
    PulseAudioInputNode* node;
    pa_threaded_mainloop* mainloop;
    bool done = false;
  } stop{this, mainloop};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
  api->defer_new(
      api,
      [](pa_mainloop_api* api, pa_defer_event* event, void* data) {
        auto* s = static_cast<Stop*>(data);
        s->node->deliverPending(true);
        s->node->disconnectStream();
        api->defer_free(event);
        s->done = true;
        pa_threaded_mainloop_signal(s->mainloop, 0);
      },
      &stop);
  while (!stop.done) pa_threaded_mainloop_wait(mainloop);
}

// Needs the main loop locked. The callbacks go first, so that disconnecting cannot call back into
// this node.
void PulseAudioInputNode::disconnectStream() {
  if (!stream_) return;
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseAudioInputNode::onReadable(size_t) {
  const void* data = nullptr;
  size_t bytes = 0;
  while (stream_ && pa_stream_readable_size(stream_) > 0) {
    // Zero bytes means that nothing is buffered, and then there is nothing to drop either.
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    const size_t values = bytes / sizeof(float);
    if (data) {
      const auto* samples = static_cast<const float*>(data);
      pending_.insert(pending_.end(), samples, samples + values);
    } else {
      // A hole in the stream: keep the timeline with silence.
      pending_.insert(pending_.end(), values, 0.0f);
    }
    // Without the drop, the next peek would return the same fragment again.
    pa_stream_drop(stream_);
  }
  deliverPending(false);
}

// Sends full buffers and keeps the rest for the next call, unless partialToo is set. With 1024
// stereo frames per buffer, 5000 pending values give two buffers of 2048 values and leave 904,
// which a final call sends as 452 frames.
void PulseAudioInputNode::deliverPending(bool partialToo) {
  if (!tap_) {
    pending_.clear();
    return;
  }
  const uint32_t channels = streamFormat_.channelCount;
  const size_t perBuffer = static_cast<size_t>(tap_->bufferSize) * channels;
  size_t start = 0;
  while (pending_.size() - start >= perBuffer ||
         (partialToo && pending_.size() - start >= channels && channels > 0)) {
    // Rounds down to whole frames, so a buffer never ends between the channels of one frame.
    const size_t count = std::min(perBuffer, (pending_.size() - start) / channels * channels);
    auto buffer = std::make_shared<AudioPCMBuffer>();
    buffer->format = streamFormat_;
    buffer->frameLength = static_cast<uint32_t>(count / channels);
    buffer->samples.assign(pending_.begin() + start, pending_.begin() + start + count);
    start += count;
    // The time is the index of the buffer's first frame since capture started: 0, 1024, 2048 for
    // buffers of 1024 frames.
    const AudioTime time{.sampleTime = framesDelivered_};
    framesDelivered_ += buffer->frameLength;
    tap_->block(std::move(buffer), time);
  }
  pending_.erase(pending_.begin(), pending_.begin() + start);
}

}  // namespace tarnwick::speech::platform
