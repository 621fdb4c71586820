/*
 * Starts an executable with pipes on its standard streams, feeds it and collects its output, exit
 * status and peak memory. The constructor forks and keeps the parent's pipe ends, `writeInput` may
 * then be called repeatedly, and `finish` closes the input, reads both outputs together and reaps
 * the child. A descriptor of -1 means closed throughout, and `reaped_` keeps the process id from
 * being used after the child is gone. Two clocks apply: the harness's deadline runs from
 * construction, a host's timeout from the start of `finish`.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarnwick::ocr::testing {
namespace {

// Used as both the user and the group id.
constexpr uid_t kNobody = 65534;

// Close-on-exec keeps the original pipe ends out of the new program, while the copies dup2 makes
// on the standard streams survive. Otherwise the child would hold the writing end of its own input
// and never see it end.
void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// Runs in the forked child and never returns. Failures leave through `_exit`, so the parent's exit
// handlers and buffered output are not run a second time; 127 tells the parent that the program
// never started.
[[noreturn]] void execChild(const std::string& executable, const ChildOptions& options,
                            const HostConditions& conditions) {
  ::signal(SIGPIPE, SIG_DFL);  // as a host starts it, not as this harness runs
  // The limit survives execve and so applies to the program itself.
  if (conditions.addressSpaceLimit != 0) {
    const rlimit limit{conditions.addressSpaceLimit, conditions.addressSpaceLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
  }
  // A relative `executable` is looked up from this directory, since execve comes later.
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    ::_exit(127);
  }
  if (options.dropRootPrivileges && ::geteuid() == 0) {
    // The order matters: once the user id is dropped, the process may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(127);
    }
  }
  std::vector<const char*> argv{executable.c_str()};
  for (const auto& argument : options.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::vector<const char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (const auto& entry : options.environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  ::execve(executable.c_str(), const_cast<char* const*>(argv.data()),
           const_cast<char* const*>(envp.data()));
  ::_exit(127);
}

// Resetting the descriptor makes a second call harmless and ends the loops that test it.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads whatever is ready on `fd` into `sink`; closes it at end of stream.
void drain(int& fd, std::string& sink) {
  // One read per call, since a second could block once the ready data is gone. After an
  // interrupted read the descriptor stays open for the next round.
  char buffer[65536];
  const ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count > 0) {
    sink.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || errno != EINTR) {
    closeIfOpen(fd);
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& executable, const ChildOptions& options,
                           const HostConditions& conditions)
    : outputLimit_(conditions.standardOutputLimit),
      timeout_(conditions.timeout),
      executable_(executable),
      harnessTimeoutSeconds_(options.timeoutSeconds),
      harnessDeadline_(std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(options.timeoutSeconds))) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits early closes its input
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  if (!conditions.standardOutputFile.empty()) {
    ::close(out[1]);
    // Takes the place of the pipe's writing end. No writer is left on that pipe, so `output_`
    // reaches its end at the first read.
    out[1] = ::open(conditions.standardOutputFile.c_str(), O_WRONLY | O_CLOEXEC);
    if (out[1] < 0) throw std::runtime_error("cannot open " + conditions.standardOutputFile);
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    execChild(executable, options, conditions);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // With the parent's copies of the child's ends closed, the outputs end as soon as the child side
  // has closed them.
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (outputLimit_ == 0) closeIfOpen(output_);
}

ChildProcess::~ChildProcess() {
  closeIfOpen(input_);
  closeIfOpen(output_);
  closeIfOpen(error_);
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::killForHarnessTimeout() {
  // Only sends the signal; `finish` or the destructor collects the child.
  if (!reaped_) ::kill(pid_, SIGKILL);
  ADD_FAILURE() << executable_ << " was still running after " << harnessTimeoutSeconds_
                << " s and was killed";
}

void ChildProcess::writeInput(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    pollfd writable{input_, POLLOUT, 0};
    // Rounded up, so that a remainder of 0.4 ms waits 1 ms and does not count as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        harnessDeadline_ - std::chrono::steady_clock::now());
    // Clamped at 0, because a negative timeout makes poll wait forever.
    const int ready =
        ::poll(&writable, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready == 0) {
      killForHarnessTimeout();
      // Later calls then return at once.
      closeIfOpen(input_);
      return;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const ssize_t count = ::write(input_, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return;  // EPIPE: the child no longer reads
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void ChildProcess::closeInput() { closeIfOpen(input_); }

// Shared by the polling callers (WNOHANG) and the final blocking wait (0). With WNOHANG a result
// of 0 means still running and changes nothing; status and memory use are stored once, when the
// child is collected.
bool ChildProcess::reap(int flags) {
  if (reaped_) return true;
  rusage usage{};
  pid_t ended = 0;
  do {
    ended = ::wait4(pid_, &waitStatus_, flags, &usage);
  } while (ended < 0 && errno == EINTR);
  if (ended == pid_) {
    reaped_ = true;
    peakRssKb_ = usage.ru_maxrss;
  }
  return reaped_;
}

bool ChildProcess::hasExited() { return reap(WNOHANG); }

ChildResult ChildProcess::finish() {
  using Clock = std::chrono::steady_clock;
  // Comes first, because a child that reads to the end of its input would otherwise never finish.
  closeInput();
  ChildResult result;
  // A host's own patience, where the test sets one; otherwise the harness's
  // limit, whose expiry fails the test.
  const bool hostWaits = timeout_.count() > 0;
  const auto deadline = hostWaits ? Clock::now() + timeout_ : harnessDeadline_;
  const auto expire = [&] {
    result.timedOut = true;
    if (hostWaits) {
      ::kill(pid_, SIGKILL);
    } else {
      killForHarnessTimeout();
    }
  };
  // Both outputs are served in one loop; reading them one after the other could stall a child that
  // has filled the other pipe.
  while (output_ >= 0 || error_ >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      expire();
      break;
    }
    const int wait = static_cast<int>(left.count());
    // poll skips negative descriptors, so a closed stream needs no special case.
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    if (::poll(fds, 2, wait) < 0 && errno != EINTR) break;
    if (output_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain(output_, result.standardOutput);
      // A read takes up to 65536 bytes, so the result can hold more than the limit.
      if (result.standardOutput.size() >= outputLimit_) closeIfOpen(output_);
    }
    if (error_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain(error_, result.standardError);
    }
  }
  closeIfOpen(output_);
  closeIfOpen(error_);
  // A child that closed its streams may still be running.
  while (!result.timedOut && !reap(WNOHANG)) {
    if (Clock::now() >= deadline) {
      expire();
    } else {
      ::usleep(1000);
    }
  }
  // Collects a child that was just killed; returns at once if it is already reaped.
  reap(0);
  result.peakRssKb = peakRssKb_;
  if (WIFEXITED(waitStatus_)) result.exitStatus = WEXITSTATUS(waitStatus_);
  if (WIFSIGNALED(waitStatus_)) result.signal = WTERMSIG(waitStatus_);
  return result;
}

ChildResult runChild(const std::string& executable, const ChildOptions& options,
                     std::string_view input, const HostConditions& conditions) {
  ChildProcess child(executable, options, conditions);
  child.writeInput(input);
  return child.finish();
}

// A file that cannot be opened gives an empty string.
std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace tarnwick::ocr::testing
