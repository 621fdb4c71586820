#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <mutex>
#include <optional>
#include <string>

namespace tarnwick::speech::platform {

// The default source of the sound server: where dictation records from.
struct PulseAudioSource {
  std::string name;
  pa_sample_spec sampleSpec{};
  pa_channel_map channelMap{};
};

// The process's one connection to the sound server (PulseAudio, or PipeWire
// through its PulseAudio service), made on first use and kept until the
// process exits. It runs on a threaded main loop, whose thread is the capture
// thread. No server is started on demand: a session without a running server
// has no microphone.
//
// Threads: any, except the main loop's own thread for the blocking calls.
class PulseAudioConnection {
 public:
  enum class State { connected, noServer, accessDenied };

  // The shared connection to the server the environment names (PULSE_SERVER,
  // client.conf) or the session's own; never destroyed.
  static PulseAudioConnection& shared();
  // A connection of its own to `server` ("unix:/path"), for tests.
  explicit PulseAudioConnection(std::string server) : server_(std::move(server)) {}
  ~PulseAudioConnection();
  PulseAudioConnection(const PulseAudioConnection&) = delete;
  PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

  // Connects on the first call (waiting at most a few seconds for the server).
  State state();

  // The default source, or none without a server or a source. A sink's
  // monitor is not a microphone and counts as none.
  std::optional<PulseAudioSource> defaultSource();

  // Valid once state() said connected. Callers lock the main loop around use.
  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }

  // Waits on the main loop (locked by the caller) until `done` is true or the
  // deadline of `seconds` passes; false on the deadline.
  template <typename Done>
  bool waitLocked(Done done, double seconds);

 private:
  PulseAudioConnection() = default;
  State connect();

  std::string server_;  // empty: the default server

  std::mutex stateMutex_;
  bool tried_ = false;
  State state_ = State::noServer;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Switches libpulse's own logging off for the process: hosts parse our
// standard streams.
void silencePulseAudioLogging();

template <typename Done>
bool PulseAudioConnection::waitLocked(Done done, double seconds) {
  struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
  } deadline{mainloop_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC),
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* d = static_cast<Deadline*>(data);
        d->passed = true;
        pa_threaded_mainloop_signal(d->mainloop, 0);
      },
      &deadline);
  while (!done() && !deadline.passed) pa_threaded_mainloop_wait(mainloop_);
  api->time_free(timer);
  return done();
}

}  // namespace tarnwick::speech::platform
