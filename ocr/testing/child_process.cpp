#include "testing/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tarnwick::ocr::testing {
namespace {

constexpr uid_t kNobody = 65534;

void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

[[noreturn]] void execChild(const std::string& executable, const ChildOptions& options) {
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    ::_exit(127);
  }
  if (options.dropRootPrivileges && ::geteuid() == 0) {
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

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads whatever is ready on `fd` into `sink`; closes it at end of stream.
void drain(int& fd, std::string& sink) {
  char buffer[65536];
  const ssize_t count = ::read(fd, buffer, sizeof buffer);
  if (count > 0) {
    sink.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || errno != EINTR) {
    closeIfOpen(fd);
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& executable, const ChildOptions& options)
    : executable_(executable),
      timeoutSeconds_(options.timeoutSeconds),
      started_(std::chrono::steady_clock::now()) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits early closes its input
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    execChild(executable, options);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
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

int ChildProcess::millisecondsLeft() const {
  const auto limit = started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(timeoutSeconds_));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      limit - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

void ChildProcess::killForTimeout() {
  if (timedOut_) return;
  timedOut_ = true;
  if (!reaped_) ::kill(pid_, SIGKILL);
  ADD_FAILURE() << executable_ << " was still running after " << timeoutSeconds_
                << " s and was killed";
}

void ChildProcess::writeInput(std::string_view bytes) {
  while (!bytes.empty() && input_ >= 0) {
    pollfd writable{input_, POLLOUT, 0};
    const int ready = ::poll(&writable, 1, millisecondsLeft());
    if (ready == 0) {
      killForTimeout();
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

bool ChildProcess::hasExited() {
  if (reaped_) return true;
  if (::waitpid(pid_, &waitStatus_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

ChildResult ChildProcess::finish() {
  closeInput();
  ChildResult result;
  while (output_ >= 0 || error_ >= 0) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timedOut_ ? -1 : millisecondsLeft());
    if (ready == 0) {
      killForTimeout();  // the outputs end with the child
      continue;
    }
    if (ready < 0 && errno != EINTR) break;
    if (output_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain(output_, result.standardOutput);
    }
    if (error_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain(error_, result.standardError);
    }
  }
  if (!reaped_) {
    while (::waitpid(pid_, &waitStatus_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (WIFEXITED(waitStatus_)) result.exitStatus = WEXITSTATUS(waitStatus_);
  if (WIFSIGNALED(waitStatus_)) result.signal = WTERMSIG(waitStatus_);
  result.timedOut = timedOut_;
  return result;
}

ChildResult runChild(const std::string& executable, const ChildOptions& options,
                     std::string_view input) {
  ChildProcess child(executable, options);
  child.writeInput(input);
  return child.finish();
}

std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace tarnwick::ocr::testing
