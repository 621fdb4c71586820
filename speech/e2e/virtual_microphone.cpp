/*
 * Runs a private PulseAudio or PipeWire server in a temporary folder, with a named pipe as its
 * microphone. The constructor starts the daemons, waits for their socket and pipe, and then starts
 * two threads. One writes the queued clips into the pipe in real time, with faint noise wherever
 * no clip is left; the other is a client of the server that notes when something first records.
 * The queue, the clip end times and the watcher's flags are shared under one mutex. The destructor
 * ends both threads before it closes the pipe and stops the daemons.
 */
#include "e2e/virtual_microphone.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace tarnwick::speech::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The user the daemon runs as when it refuses clients (nobody).
constexpr uid_t kOtherUser = 65534;

// The feeder writes this much audio at a time, on a fixed timeline.
constexpr auto kChunk = 10ms;

// What PipeWire needs beside itself: its session manager, its PulseAudio
// server, a session bus for them, and pactl to set the microphone up.
constexpr const char* kPipeWirePrograms[] = {"pipewire", "wireplumber", "pipewire-pulse",
                                             "dbus-daemon", "pactl"};

// Tries each folder of PATH in turn; empty parts are skipped, and an unset PATH finds nothing.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Makes a real connection and drops it, because a socket file can exist with nobody listening
// behind it.
bool acceptsConnections(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit in sun_path together with its closing null byte, which the copy below
  // includes.
  if (socketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Waits until a daemon listens on `socketPath`: its clients started before
// that would fail to connect, and some give up for good.
bool waitForListener(const std::string& socketPath, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!acceptsConnections(socketPath)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Takes all that follows the first "data" tag and its 4-byte size as 16-bit samples. With the tag
// at byte 36 of a 1044-byte file, (1044 - 36 - 8) / 2 gives 500 samples. Bytes without the tag
// give none.
Samples samplesOfWaveBytes(const std::string& bytes) {
  const size_t data = bytes.find("data");
  if (data == std::string::npos || data + 8 > bytes.size()) return {};
  Samples samples((bytes.size() - data - 8) / 2);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
  return samples;
}

bool isRaw(const std::string& path) { return path.ends_with(".raw"); }

}  // namespace

// A .raw file has no header, so all its bytes are samples. The rate and channel count of other
// files are not looked at: the caller must know they are 16 kHz mono.
Samples readWave16kMono(const std::string& path) {
  if (!isRaw(path)) return samplesOfWaveBytes(readFile(path));
  const std::string bytes = readFile(path);
  Samples samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Any format but 16 kHz mono goes through sox, which writes bare samples to a temporary file that
// is read back. If that fails, the result is empty.
Samples readWave(const std::string& path, MicrophoneFormat format) {
  if (format.rate == 16000 && format.channels == 1) return readWave16kMono(path);
  // mkstemp creates the file and so reserves a unique name; the output file adds ".raw" to it.
  char name[] = "/tmp/tarnwick-clip-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  const std::string raw = std::string(name) + ".raw";
  // Bare samples do not say what they are, so sox has to be told the input format.
  const std::string input = isRaw(path) ? "-t raw -e signed-integer -b 16 -r 16000 -c 1 " : "";
  // Within a bound, as every program the tests start.
  const std::string command = "timeout 60 sox -q " + input + "'" + path +
                              "' -t raw -e signed-integer -b 16 -r " + std::to_string(format.rate) +
                              " -c " + std::to_string(format.channels) + " '" + raw + "'";
  Samples samples;
  if (std::system(command.c_str()) == 0) {
    const std::string bytes = readFile(raw);
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  }
  // Both files go, whether or not the conversion worked.
  unlink(raw.c_str());
  unlink(name);
  return samples;
}

Samples roomTone(double seconds, MicrophoneFormat format) {
  // The duration is cut to whole frames before the channels are counted: 0.5 s at 48000 Hz in
  // stereo gives 24000 frames and 48000 samples.
  Samples samples(static_cast<size_t>(seconds * format.rate) * format.channels);
  // The fixed start gives the same noise on every call. It must not be zero, since shifts and xors
  // would then yield zero for ever.
  uint32_t state = 2463534242u;
  for (int16_t& sample : samples) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // The remainder runs from 0 to 40, so the samples lie between -20 and 20.
    sample = static_cast<int16_t>(static_cast<int>(state % 41) - 20);  // about -66 dBFS
  }
  return samples;
}

VirtualMicrophone::VirtualMicrophone() : VirtualMicrophone(Options{}) {}

// Each early return leaves both threads unstarted, which the destructor allows for by checking
// what it joins and closes.
VirtualMicrophone::VirtualMicrophone(Options options) : options_(options) {
  if (!installed(options_.server)) return;
  char folder[] = "/tmp/tarnwick-pulse-XXXXXX";
  if (!mkdtemp(folder)) return;
  folder_ = folder;
  for (const char* sub : {"runtime", "home", "client-home", "state"}) {
    fs::create_directories(folder_ + "/" + sub);
  }
  // mkdtemp opens the folder to its owner alone, so a daemon that runs as the other user has to
  // own it. The iterator visits only what is inside, hence the separate chown of the folder
  // itself.
  if (!options_.anonymousAccess && geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (chown(entry.path().c_str(), kOtherUser, kOtherUser) != 0) return;
    }
    if (chown(folder_.c_str(), kOtherUser, kOtherUser) != 0) return;
  }
  startDaemon();
  waitForDaemon();
  if (!ready_ || fifo_ < 0) return;
  feeder_ = std::thread([this] { feed(); });
  watcher_ = std::thread([this] { watchSourceOutputs(); });
  // Clients come only once the watcher sees them.
  std::unique_lock lock(mutex_);
  // The wait ends after 5 seconds even if the watcher never gets its subscription; that does not
  // make the construction fail.
  watching_.wait_for(lock, 5s, [this] { return watcherReady_; });
}

VirtualMicrophone::~VirtualMicrophone() {
  stopping_ = true;
  if (feeder_.joinable()) feeder_.join();
  if (watcher_.joinable()) watcher_.join();
  // The feeder has been joined, so nothing can still write to this descriptor when its number
  // becomes free.
  if (fifo_ >= 0) close(fifo_);
  stopDaemon();
  if (!folder_.empty()) {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
}

// Unloads the pipe source by its module name through pactl. Only an exit with status 0 counts as
// success, so a pactl that cannot be run, which gives 127, returns false.
bool VirtualMicrophone::removeMicrophone() {
  const std::string server = serverAddress();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int nullFd = open("/dev/null", O_RDWR);
    dup2(nullFd, 0);
    dup2(nullFd, 1);
    dup2(nullFd, 2);
    execlp("pactl", "pactl", "--server", server.c_str(), "unload-module", "module-pipe-source",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // A signal may interrupt the wait; it is then simply repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void VirtualMicrophone::stopDaemon() {
  // The last started first: the bus goes after the daemons that use it.
  for (auto daemon = daemons_.rbegin(); daemon != daemons_.rend(); ++daemon) {
    kill(*daemon, SIGTERM);
    int status = 0;
    // Each daemon gets up to 200 waits of 10 ms, about 2 seconds, to end after SIGTERM.
    for (int i = 0; i < 200 && waitpid(*daemon, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    // If the loop has already reaped the daemon, this call returns -1 and not 0, so SIGKILL goes
    // only to a process that still runs.
    if (waitpid(*daemon, &status, WNOHANG) == 0) {
      kill(*daemon, SIGKILL);
      waitpid(*daemon, &status, 0);
    }
  }
  // With the list empty, a second call, such as the destructor's after a test has stopped the
  // server, does nothing.
  daemons_.clear();
}

bool VirtualMicrophone::canRefuseClients() { return geteuid() == 0; }

bool VirtualMicrophone::installed(SoundServer server) {
  if (server == SoundServer::PulseAudio) return onPath("pulseaudio");
  for (const char* program : kPipeWirePrograms) {
    if (!onPath(program)) return false;
  }
  return true;
}

std::string VirtualMicrophone::socketPath() const {
  // pipewire-pulse listens in its runtime folder, as on a desktop.
  return options_.server == SoundServer::PipeWire ? folder_ + "/runtime/pulse/native"
                                                  : folder_ + "/native";
}

std::string VirtualMicrophone::serverAddress() const { return "unix:" + socketPath(); }

std::string VirtualMicrophone::clientHome() const { return folder_ + "/client-home"; }

std::string VirtualMicrophone::daemonLog() const { return readFile(folder_ + "/daemon.log"); }

void VirtualMicrophone::startDaemon() {
  if (options_.server == SoundServer::PipeWire) return startPipeWire();
  const std::string script = folder_ + "/daemon.pa";
  // The temporary stream closes at the end of the statement, so these lines are in the file before
  // the microphone's lines are appended.
  std::ofstream(script) << "load-module module-native-protocol-unix socket=" << folder_
                        << "/native auth-anonymous=" << (options_.anonymousAccess ? 1 : 0)
                        << " auth-group-enable=0 auth-cookie-enabled=1\n"
                        << "load-module module-always-sink\n";
  if (options_.withMicrophone) {
    std::ofstream(script, std::ios::app)
        << "load-module module-pipe-source source_name=mic file=" << folder_
        << "/mic.fifo format=s16le rate=" << options_.format.rate
        << " channels=" << options_.format.channels << "\n"
        << "set-default-source mic\n";
  }
  const std::string log = folder_ + "/daemon.log";
  const pid_t daemon = fork();
  // The parent only records the process id. The order of this list is the order of starting, which
  // stopDaemon walks backwards.
  if (daemon != 0) {
    if (daemon > 0) daemons_.push_back(daemon);
    return;
  }
  // The child: the daemon goes when the test process goes.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The log is opened before the change of user below, and the descriptor stays usable after it.
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int nullFd = open("/dev/null", O_RDONLY);
  dup2(nullFd, 0);
  dup2(logFd, 1);
  dup2(logFd, 2);
  // These folders keep the daemon away from the settings and sockets of the user who runs the
  // tests.
  setenv("PULSE_RUNTIME_PATH", (folder_ + "/runtime").c_str(), 1);
  setenv("PULSE_STATE_PATH", (folder_ + "/state").c_str(), 1);
  setenv("HOME", (folder_ + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ + "/home/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder_ + "/runtime").c_str(), 1);
  unsetenv("PULSE_SERVER");
  // The group changes first, because after setuid the process may no longer change it. If either
  // call fails, the child exits instead of running on as root.
  if (!options_.anonymousAccess && geteuid() == 0) {
    // The server trusts clients of its own user; as another user it asks a
    // cookie of them, which they do not have.
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(126);
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Without daemonizing, the server stays our direct child, so the recorded id is the one to
  // signal and reap. The idle time of -1 keeps it alive while no client is connected.
  execlp("pulseaudio", "pulseaudio", "-n", "-F", script.c_str(), "--daemonize=no",
         "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes",
         "--log-target=stderr", static_cast<char*>(nullptr));
  _exit(127);
}

// PipeWire without systemd, as a desktop session runs it: a session bus,
// then the graph, its session manager and its PulseAudio server; the pipe
// source is loaded through the PulseAudio interface and made the default.
void VirtualMicrophone::startPipeWire() {
  // A runtime folder has to be closed to everyone but its owner.
  fs::permissions(folder_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  const std::string bus = folder_ + "/runtime/bus";
  startPipeWireProcess(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus});
  // The daemons started next look for the bus, and the session manager looks for PipeWire's
  // socket, so each start waits for the listener before it.
  if (!waitForListener(bus, 10s)) return;
  startPipeWireProcess({"pipewire"});
  if (!waitForListener(folder_ + "/runtime/pipewire-0", 10s)) return;
  startPipeWireProcess({"wireplumber"});
  startPipeWireProcess({"pipewire-pulse"});
  // pipewire-pulse refuses connections for a moment after it starts, and
  // the defaults are WirePlumber's to keep: it is ready once it has chosen
  // the default sink.
  const auto deadline = Clock::now() + 10s;
  // Tries at least once, then every 20 ms. Both uses share the one 10-second deadline, and a
  // daemon that has ended stops the retries early.
  const auto retryUntil = [&](const std::function<bool()>& done) {
    while (!done()) {
      if (Clock::now() > deadline || !daemonsRunning()) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };
  const bool managed = retryUntil([&] {
    const std::optional<std::string> sink = runPactl({"get-default-sink"});
    // pactl ends its answer with a newline, so the comparisons here and below include it.
    return sink && !sink->empty() && *sink != "@DEFAULT_SINK@\n";
  });
  if (!managed) return;
  if (!options_.withMicrophone) return;
  if (!runPactl({"load-module", "module-pipe-source", "source_name=mic",
                 "file=" + folder_ + "/mic.fifo", "format=s16le",
                 "rate=" + std::to_string(options_.format.rate),
                 "channels=" + std::to_string(options_.format.channels)})) {
    return;
  }
  // The new source reaches WirePlumber a moment after the module loads.
  retryUntil([&] {
    // The request is repeated on each try, and its own outcome is ignored: only the name read back
    // ends the loop.
    runPactl({"set-default-source", "mic"});
    return runPactl({"get-default-source"}) == "mic\n";
  });
}

void VirtualMicrophone::startPipeWireProcess(const std::vector<std::string>& command) {
  const std::string log = folder_ + "/daemon.log";
  const pid_t pid = fork();
  if (pid != 0) {
    if (pid > 0) daemons_.push_back(pid);
    return;
  }
  // The child: each daemon goes when the test process goes.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Several daemons and pactl write to this log, so it is opened for appending; truncating it
  // would lose what the earlier ones wrote.
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int nullFd = open("/dev/null", O_RDONLY);
  dup2(nullFd, 0);
  dup2(logFd, 1);
  dup2(logFd, 2);
  setenv("XDG_RUNTIME_DIR", (folder_ + "/runtime").c_str(), 1);
  setenv("HOME", (folder_ + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ + "/home/.config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder_ + "/state").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_ + "/runtime/bus").c_str(), 1);
  // Left in place, these could lead a daemon to the desktop session of the user who runs the
  // tests.
  for (const char* inherited : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE",
                                "PIPEWIRE_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"}) {
    unsetenv(inherited);
  }
  std::vector<char*> argv;
  // The pointers lead into the caller's strings, which stay in place until execvp replaces the
  // process.
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Runs pactl against the server: what it printed, if it succeeded within 5
// seconds. Its standard error goes to the log.
std::optional<std::string> VirtualMicrophone::runPactl(const std::vector<std::string>& arguments) {
  const std::string log = folder_ + "/daemon.log";
  const std::string server = serverAddress();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out[1], 1);
    dup2(logFd, 2);
    setenv("PULSE_SERVER", server.c_str(), 1);
    setenv("HOME", (folder_ + "/client-home").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("pactl")};
    for (const std::string& part : arguments) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execvp("pactl", argv.data());
    _exit(127);
  }
  close(out[1]);
  // A read must not block, or a pactl that hangs without printing would keep the deadline below
  // from being checked.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string output;
  char buffer[4096];
  int status = 0;
  const auto deadline = Clock::now() + 5s;
  bool exited = false;
  while (true) {
    ssize_t count;
    while ((count = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(count));
    // The loop ends only after one more read that follows the exit, so output written just before
    // pactl ended is not lost.
    if (exited) break;
    // Zero means still running; the process id or an error both end the polling.
    exited = waitpid(pid, &status, WNOHANG) != 0;
    if (!exited && Clock::now() > deadline) {
      // A pactl that overruns is killed and reaped, and what it printed so far is dropped.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(out[0]);
      return std::nullopt;
    }
    if (!exited) std::this_thread::sleep_for(5ms);
  }
  close(out[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// Whether every daemon still runs; one that has ended is reaped.
bool VirtualMicrophone::daemonsRunning() {
  for (pid_t& daemon : daemons_) {
    if (waitpid(daemon, nullptr, WNOHANG) != 0) {
      // The id is copied because the loop variable refers into the vector that erase rearranges.
      // The return right after it also keeps the loop from going on over the changed vector.
      const pid_t ended = daemon;
      std::erase(daemons_, ended);
      return false;
    }
  }
  // An empty list counts as not running, so waitForDaemon gives up at once when no daemon could be
  // started.
  return !daemons_.empty();
}

void VirtualMicrophone::waitForDaemon() {
  const std::string fifo = folder_ + "/mic.fifo";
  const std::string socket = socketPath();
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    if (!daemonsRunning()) return;
    struct stat info {};
    // Without a microphone the socket alone is enough, and no pipe is opened.
    if (!options_.withMicrophone && stat(socket.c_str(), &info) == 0) {
      ready_ = true;
      return;
    }
    if (stat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) &&
        stat(socket.c_str(), &info) == 0) {
      // Opening a pipe for writing without blocking fails while nobody has it open for reading, so
      // success shows that the daemon holds its end. The same flag lets feed drop audio when the
      // pipe is full.
      fifo_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fifo_ >= 0) {
        ready_ = true;
        return;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Only queues the clip and returns at once. Both vectors grow together and nothing is taken out of
// them, so the returned index stays valid for clipEnd.
size_t VirtualMicrophone::play(Samples samples) {
  std::lock_guard lock(mutex_);
  clips_.push_back(std::move(samples));
  clipEnds_.emplace_back();
  return clips_.size() - 1;
}

std::optional<Clock::time_point> VirtualMicrophone::clipEnd(size_t index) const {
  std::lock_guard lock(mutex_);
  // An unknown index gives the same empty answer as a clip that has not finished.
  return index < clipEnds_.size() ? clipEnds_[index] : std::nullopt;
}

bool VirtualMicrophone::waitUntilPlayed(double timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      // A clip counts as played once feed has taken its last samples, which can be just before
      // they are written. An empty queue returns true at once.
      if (nextClip_ >= clips_.size()) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

double VirtualMicrophone::secondsQueued() const {
  std::lock_guard lock(mutex_);
  size_t samples = 0;
  for (size_t i = nextClip_; i < clips_.size(); ++i) samples += clips_[i].size();
  // The part of the current clip already taken is subtracted, and the minimum keeps the unsigned
  // count from wrapping. At 16000 Hz mono, 48000 samples queued with 16000 taken leave 32000, or 2
  // seconds.
  samples -= std::min(samples, positionInClip_);
  return double(samples) / options_.format.channels / options_.format.rate;
}

std::optional<Clock::time_point> VirtualMicrophone::firstCaptureOpenedAt() const {
  std::lock_guard lock(mutex_);
  return captureOpened_;
}

void VirtualMicrophone::feed() {
  // Samples over all channels in one chunk: 16000 * 1 * 10000 / 1000000 gives 160, and 48000 Hz in
  // stereo gives 960.
  const size_t perChunk = static_cast<size_t>(options_.format.rate) * options_.format.channels *
                          std::chrono::duration_cast<std::chrono::microseconds>(kChunk).count() /
                          1000000;
  const Samples tone = roomTone(1.0, options_.format);
  size_t tonePosition = 0;
  Samples chunk;
  auto due = Clock::now();
  while (!stopping_) {
    chunk.clear();
    std::optional<size_t> finished;
    {
      std::lock_guard lock(mutex_);
      while (chunk.size() < perChunk && nextClip_ < clips_.size()) {
        const Samples& clip = clips_[nextClip_];
        // Limited by the room in the chunk and by the rest of the clip: with 100 samples left and
        // 160 wanted, 100 are taken and the noise below fills the other 60. An empty clip takes
        // none and is finished at once.
        const size_t take = std::min(perChunk - chunk.size(), clip.size() - positionInClip_);
        chunk.insert(chunk.end(), clip.begin() + positionInClip_,
                     clip.begin() + positionInClip_ + take);
        positionInClip_ += take;
        if (positionInClip_ == clip.size()) {
          finished = nextClip_;
          ++nextClip_;
          positionInClip_ = 0;
          break;  // a clip's end is timed on its own chunk
        }
      }
    }
    while (chunk.size() < perChunk) {
      chunk.push_back(tone[tonePosition]);
      tonePosition = (tonePosition + 1) % tone.size();
    }
    // Keep to the timeline: each chunk is written when its time has come.
    std::this_thread::sleep_until(due);
    // The next time is counted from the last due time and not from now, so small delays do not add
    // up. After a long delay the overdue chunks follow without sleeping until the timeline is
    // caught up.
    due += kChunk;
    // Like a live microphone, audio that nobody takes is lost: the daemon
    // reads its pipe only while something records, and a full pipe drops the
    // chunk rather than stalling the timeline.
    const char* bytes = reinterpret_cast<const char*>(chunk.data());
    size_t left = chunk.size() * 2;
    while (left > 0 && !stopping_) {
      // A write may take only part of the chunk; the loop then offers the rest, and an interrupted
      // call is repeated.
      const ssize_t written = write(fifo_, bytes, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      bytes += written;
      left -= static_cast<size_t>(written);
    }
    if (finished) {
      // The mutex was free during the sleep and the write, so callers of play and clipEnd are not
      // held up by the timeline. It is taken again only to store the end time.
      std::lock_guard lock(mutex_);
      clipEnds_[*finished] = Clock::now();
    }
  }
}

void VirtualMicrophone::watchSourceOutputs() {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "tarnwick-e2e-watcher");
  // libpulse callbacks are plain functions, so their state travels through a pointer. It can live
  // on this stack because the callbacks run only inside the loop that this thread drives.
  struct Watch {
    VirtualMicrophone* microphone;
    bool subscribed = false;
  } watch{this};
  pa_context_set_state_callback(
      context,
      [](pa_context* c, void* data) {
        auto* w = static_cast<Watch*>(data);
        // This runs on every change of the connection's state, but a subscription is possible only
        // once the context is ready, and one is enough.
        if (pa_context_get_state(c) != PA_CONTEXT_READY || w->subscribed) return;
        w->subscribed = true;
        pa_context_set_subscribe_callback(
            c,
            [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
              auto* m = static_cast<VirtualMicrophone*>(data);
              // The event value packs the kind of object and what happened to it together, so each
              // part is masked out before it is compared.
              const bool created =
                  (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW &&
                  (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) ==
                      PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT;
              if (!created) return;
              // The time is taken before the lock, so waiting for the mutex does not shift it.
              // Only the first recording stream is kept.
              const auto now = Clock::now();
              std::lock_guard lock(m->mutex_);
              if (!m->captureOpened_) m->captureOpened_ = now;
            },
            w->microphone);
        // The inner callback runs when the server has answered the subscription. That wakes the
        // constructor, so a client started after it is not missed.
        pa_operation* operation = pa_context_subscribe(
            c, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT,
            [](pa_context*, int, void* data) {
              auto* m = static_cast<VirtualMicrophone*>(data);
              std::lock_guard lock(m->mutex_);
              m->watcherReady_ = true;
              m->watching_.notify_all();
            },
            w->microphone);
        // This gives up only our own reference; the answer still arrives through the callback.
        if (operation) pa_operation_unref(operation);
      },
      &watch);
  const std::string server = serverAddress();
  // Without this flag libpulse might start a server of its own when it cannot reach the private
  // one.
  if (pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (!stopping_) {
      // The zero makes the call return at once when nothing is pending, so stopping_ is checked
      // again soon.
      if (pa_mainloop_iterate(loop, 0, nullptr) < 0) break;
      // Source outputs are rare events; a short nap keeps timing within a ms.
      std::this_thread::sleep_for(1ms);
    }
  }
  // The context uses the main loop's interface, so it goes first and the loop last.
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
}

}  // namespace tarnwick::speech::e2e
