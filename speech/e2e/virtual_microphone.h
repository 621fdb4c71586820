#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A private PulseAudio daemon whose default source is a pipe that we feed in
// real time: a virtual microphone for end-to-end runs of the speech helper.
// Each instance has its own folder, socket and daemon, so runs can go on in
// parallel; the daemon is stopped by its pid when the instance goes away, and
// dies with the test process if that ends first.
namespace tarnwick::speech::e2e {

using Clock = std::chrono::steady_clock;

struct MicrophoneFormat {
  int rate = 16000;
  int channels = 1;
};

// Interleaved 16-bit samples in the microphone's format.
using Samples = std::vector<int16_t>;

// The 16 kHz mono samples of a WAVE file (16-bit PCM).
Samples readWave16kMono(const std::string& path);
// The same recording in another format, converted by sox.
Samples readWave(const std::string& path, MicrophoneFormat format);
// Quiet room tone of `seconds`, in `format`; a live microphone is never silent.
Samples roomTone(double seconds, MicrophoneFormat format);

class VirtualMicrophone {
 public:
  struct Options {
    MicrophoneFormat format;
    // Without anonymous access the server refuses clients without its cookie.
    // It then runs as another user (its own user it always trusts), which
    // needs root; canRefuseClients() says whether that is possible.
    bool anonymousAccess = true;
    // Without the pipe source the server has no microphone: only the monitor
    // of its sink, which is its default source then.
    bool withMicrophone = true;
  };

  VirtualMicrophone();
  explicit VirtualMicrophone(Options options);
  ~VirtualMicrophone();
  VirtualMicrophone(const VirtualMicrophone&) = delete;
  VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

  static bool canRefuseClients();

  // Whether the daemon came up and its pipe is open.
  bool ready() const { return ready_; }
  // The value of PULSE_SERVER for clients.
  std::string serverAddress() const;
  // A folder for a client's HOME (empty: no cookie).
  std::string clientHome() const;
  MicrophoneFormat format() const { return options_.format; }
  // What the daemon logged, for failure messages.
  std::string daemonLog() const;

  // Plays `samples` at real-time pace after what was queued before; room
  // tone fills every gap, before and after. Returns the index of the clip.
  size_t play(Samples samples);
  // When the last sample of clip `index` went into the pipe, once it has.
  std::optional<Clock::time_point> clipEnd(size_t index) const;
  // Waits until every queued clip has been played.
  bool waitUntilPlayed(double timeoutSeconds);
  // Seconds of audio queued but not played yet.
  double secondsQueued() const;

  // Ends the daemon now, as a crashing or restarted sound server would.
  void stopDaemon();
  // Takes the microphone away (its module is unloaded), as unplugging a
  // USB microphone does; true when the server did it.
  bool removeMicrophone();

  // When a recording stream was first opened on the microphone, if one was.
  std::optional<Clock::time_point> firstCaptureOpenedAt() const;

 private:
  void startDaemon();
  void waitForDaemon();
  void feed();
  void watchSourceOutputs();

  Options options_;
  std::string folder_;
  pid_t daemon_ = -1;
  bool ready_ = false;
  int fifo_ = -1;

  mutable std::mutex mutex_;
  std::vector<Samples> clips_;
  std::vector<std::optional<Clock::time_point>> clipEnds_;
  size_t nextClip_ = 0;
  size_t positionInClip_ = 0;
  std::optional<Clock::time_point> captureOpened_;
  bool watcherReady_ = false;
  std::condition_variable watching_;
  std::atomic<bool> stopping_{false};
  std::thread feeder_;
  std::thread watcher_;
};

}  // namespace tarnwick::speech::e2e
