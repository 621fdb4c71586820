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

// A private sound server whose default source is a pipe that we feed in real
// time: a virtual microphone for end-to-end runs of the speech helper. The
// server is a PulseAudio daemon, or PipeWire with pipewire-pulse and
// WirePlumber on a D-Bus session bus of its own, as Debian's desktops run it.
// Each instance has its own folder, socket and daemons, so runs can go on in
// parallel; the daemons are stopped by their pids when the instance goes
// away, and die with the test process if that ends first.
namespace tarnwick::speech::e2e {

enum class SoundServer { PulseAudio, PipeWire };

using Clock = std::chrono::steady_clock;

struct MicrophoneFormat {
  int rate = 16000;
  int channels = 1;
};

// Interleaved 16-bit samples in the microphone's format.
using Samples = std::vector<int16_t>;

// The 16 kHz mono samples of a WAVE file (16-bit PCM), or of a headerless
// ".raw" file of such samples.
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
    // PipeWire serves every client (anonymousAccess has no effect there).
    SoundServer server = SoundServer::PulseAudio;
  };

  VirtualMicrophone();
  explicit VirtualMicrophone(Options options);
  ~VirtualMicrophone();
  VirtualMicrophone(const VirtualMicrophone&) = delete;
  VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

  static bool canRefuseClients();
  // Whether the server's programs are installed.
  static bool installed(SoundServer server);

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

  // Ends the server now, as a crashing or restarted sound server would.
  void stopDaemon();
  // Takes the microphone away (its module is unloaded), as unplugging a
  // USB microphone does; true when the server did it.
  bool removeMicrophone();

  // When a recording stream was first opened on the microphone, if one was.
  std::optional<Clock::time_point> firstCaptureOpenedAt() const;

 private:
  void startDaemon();
  void startPipeWire();
  void startPipeWireProcess(const std::vector<std::string>& command);
  std::optional<std::string> runPactl(const std::vector<std::string>& arguments);
  std::string socketPath() const;
  bool daemonsRunning();
  void waitForDaemon();
  void feed();
  void watchSourceOutputs();

  Options options_;
  std::string folder_;
  // PulseAudio; or D-Bus, PipeWire, WirePlumber and pipewire-pulse.
  std::vector<pid_t> daemons_;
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
