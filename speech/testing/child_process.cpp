#include "testing/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/full_write.h"

extern char** environ;

namespace tarnwick::speech::testing {
namespace {

using namespace std::chrono_literals;

// How long the output pipes may stay open after the child has exited (a
// process it started could hold them) before the harness stops reading.
constexpr auto kOutputDrainLimit = 5s;

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// The harness writes to children that may have exited already.
void ignoreBrokenPipes() {
  static const bool ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

std::vector<std::string> environmentFor(const ChildProcess::Options& options) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    std::string name(*entry, static_cast<size_t>(equals - *entry));
    bool dropped = false;
    for (const std::string& prefix : options.withoutEnvironmentPrefixes) {
      dropped = dropped || name.starts_with(prefix);
    }
    if (!dropped) merged[name] = equals + 1;
  }
  for (const auto& [name, value] : options.environment) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

double secondsOf(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Options options) {
  ignoreBrokenPipes();
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argumentTexts = arguments;
  std::vector<char*> argv = pointersTo(argumentTexts);
  std::vector<std::string> environmentTexts = environmentFor(options);
  std::vector<char*> envp = pointersTo(environmentTexts);

  // Close-on-exec everywhere, so that no other child inherits these ends and
  // holds a pipe open.
  int input[2], output[2], errors[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
      pipe2(errors, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) throw std::runtime_error("eventfd failed");
  // Closed before the fork, so that no process holds a reading end when the
  // child first writes.
  if (options.closeStdoutAtStart) {
    closeDescriptor(output[0]);
    stdoutOpen_ = false;
  }
  if (options.nonBlockingStdout && fcntl(output[1], F_SETFL, O_NONBLOCK) != 0) {
    throw std::runtime_error("fcntl failed");
  }
  const bool closeStdinAtStart = options.closeStdinAtStart;
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (closeStdinAtStart) close(input[1]);  // the last write end goes with it
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    // A host's own settings are not the child's: it must set up its signals itself.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &defaults, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(errors[1]);
  stdin_ = input[1];
  stdout_ = output[0];  // -1 when closed before the fork
  stderr_ = errors[0];
  if (closeStdinAtStart) closeDescriptor(stdin_);
  reader_ = std::thread([this] { readOutputs(); });
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           std::map<std::string, std::string> environment)
    : ChildProcess(arguments, Options{.environment = std::move(environment),
                                      .withoutEnvironmentPrefixes = {},
                                      .closeStdinAtStart = false,
                                      .closeStdoutAtStart = false,
                                      .nonBlockingStdout = false}) {}

ChildProcess::~ChildProcess() {
  if (!exit_) wait(0);
  closeDescriptor(stdin_);
  closeDescriptor(wake_);
}

double ChildProcess::secondsSinceStart() const {
  return std::chrono::duration<double>(Clock::now() - started_).count();
}

void ChildProcess::send(std::string_view bytes) {
  // A refusal means the child has gone; what it wrote tells the test why.
  if (stdin_ >= 0) platform::writeFully(stdin_, bytes);
}

void ChildProcess::closeStdin() { closeDescriptor(stdin_); }

void ChildProcess::closeStdout() {
  std::unique_lock lock(mutex_);
  if (!stdoutOpen_) return;
  stdoutCloseRequested_ = true;
  wake();
  changed_.wait(lock, [this] { return !stdoutOpen_; });
}

void ChildProcess::wake() {
  const std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    // The counter cannot overflow here; nothing else can fail.
  }
}

// The one reader of both output pipes. It owns their descriptors, so that a
// request to close standard output cannot race with a read on it.
void ChildProcess::readOutputs() {
  bool stopping = false;
  while (!stopping) {
    std::vector<pollfd> watched{{wake_, POLLIN, 0}};
    if (stdout_ >= 0) watched.push_back({stdout_, POLLIN, 0});
    if (stderr_ >= 0) watched.push_back({stderr_, POLLIN, 0});
    if (watched.size() == 1) break;
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const pollfd& entry : watched) {
      if (entry.revents == 0) continue;
      std::lock_guard lock(mutex_);
      // Standard output may have been closed on request a moment ago.
      if (entry.fd != wake_ && entry.fd != stdout_ && entry.fd != stderr_) continue;
      if (entry.fd == wake_) {
        std::uint64_t count = 0;
        if (read(wake_, &count, sizeof count) < 0) {
          // Another wake-up is already pending; the flags below say why.
        }
        if (stdoutCloseRequested_ && stdout_ >= 0) closeDescriptor(stdout_);
        stopping = exit_.has_value();
        continue;
      }
      char buffer[4096];
      const ssize_t count = read(entry.fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      const bool isStdout = entry.fd == stdout_;
      if (count <= 0) {
        closeDescriptor(isStdout ? stdout_ : stderr_);
        continue;
      }
      if (!isStdout) {
        stderrText_.append(buffer, static_cast<size_t>(count));
        continue;
      }
      const auto now = Clock::now();
      stdoutText_.append(buffer, static_cast<size_t>(count));
      partial_.append(buffer, static_cast<size_t>(count));
      for (size_t lineFeed; (lineFeed = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back(TimedLine{now, partial_.substr(0, lineFeed)});
        partial_.erase(0, lineFeed + 1);
      }
    }
    std::lock_guard lock(mutex_);
    stdoutOpen_ = stdout_ >= 0;
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  closeDescriptor(stdout_);
  closeDescriptor(stderr_);
  stdoutOpen_ = false;
  if (!partial_.empty()) lines_.push_back(TimedLine{Clock::now(), partial_});
  partial_.clear();
  outputsEnded_ = true;
  changed_.notify_all();
}

bool ChildProcess::waitForLineCount(size_t count, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                    [&] { return lines_.size() > count || !stdoutOpen_; });
  return lines_.size() > count;
}

std::optional<size_t> ChildProcess::waitForLine(const std::string& text, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  std::optional<size_t> found;
  changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].text.find(text) != std::string::npos) {
        found = i;
        return true;
      }
    }
    return !stdoutOpen_;
  });
  return found;
}

std::vector<TimedLine> ChildProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ChildProcess::stdoutText() const {
  std::lock_guard lock(mutex_);
  return stdoutText_;
}

std::string ChildProcess::stderrText() const {
  std::lock_guard lock(mutex_);
  return stderrText_;
}

ChildExit ChildProcess::wait(double timeoutSeconds) {
  if (exit_) return *exit_;
  ChildExit result;
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  while ((done = wait4(pid_, &status, WNOHANG, &usage)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  if (done == 0) {
    result.timedOut = true;
    kill(pid_, SIGKILL);
    wait4(pid_, &status, 0, &usage);
  }
  result.seconds = secondsSinceStart();
  result.exited = !result.timedOut && WIFEXITED(status);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  result.peakRssKilobytes = usage.ru_maxrss;
  closeStdin();
  {
    // What is still in the pipes after the exit.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kOutputDrainLimit, [this] { return outputsEnded_; });
    exit_ = result;
    wake();
  }
  reader_.join();
  return result;
}

std::string describe(const ChildProcess& child) {
  std::string text = "stdout:\n";
  for (const TimedLine& line : child.lines()) text += "  " + line.text + "\n";
  return text + "stderr:\n" + child.stderrText();
}

}  // namespace tarnwick::speech::testing
