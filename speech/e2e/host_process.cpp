/*
 * Runs a child program with pipes on its three standard streams. Two threads drain its output and
 * error pipes, so the child does not stall on a full one; they share the collected lines and text
 * with the caller under one mutex, and new lines wake a waiting caller. Waiting for the exit reaps
 * the child, joins both readers and keeps the result, so the lines read afterwards are complete
 * and a second wait returns the same answer.
 */
#include "e2e/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace tarnwick::speech::e2e {

using namespace std::chrono_literals;

HostProcess::HostProcess(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> merged;
  // Each entry is cut at its first equals sign, so "A=b=c" becomes the name A with the value
  // "b=c". The caller's entries are merged afterwards and therefore win.
  for (char** entry = environ; *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals) merged[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : environment) merged[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : merged) envStrings.push_back(name + "=" + value);
  // These pointers lead into envStrings, which must not grow or move any more before execve.
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = arguments;
  std::vector<char*> argv;
  for (auto& argument : argStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec drops the original pipe ends in the child, while the dup2 copies stay open.
  // Otherwise the child would hold the write end of its own input and never see it close.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
  // Writing to a helper that has gone must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  started_ = Clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // An ignored signal stays ignored across execve, so the child gets the default back first.
    signal(SIGPIPE, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With our copies of the child's ends closed, the readers see the end of a stream when its last
  // writer is gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  stdoutReader_ = std::thread([this] { readStdout(); });
  stderrReader_ = std::thread([this] { readStderr(); });
}

HostProcess::~HostProcess() {
  // A child that is still running is killed at once here.
  if (!exit_) wait(0);
  closeStdin();
  if (stdoutReader_.joinable()) stdoutReader_.join();
  if (stderrReader_.joinable()) stderrReader_.join();
  if (stdout_ >= 0) close(stdout_);
  if (stderr_ >= 0) close(stderr_);
}

void HostProcess::sendLine(const std::string& line) {
  const std::string bytes = line + "\n";
  if (stdin_ >= 0 && write(stdin_, bytes.data(), bytes.size()) < 0) {
    // The helper has gone; what it wrote tells the test why.
  }
}

void HostProcess::closeStdin() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

void HostProcess::readStdout() {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(stdout_, buffer, sizeof buffer);
    if (count <= 0) break;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    partial_.append(buffer, static_cast<size_t>(count));
    // A read can stop anywhere in a line: after "res" and then "ult\nen", one line "result" is
    // stored and "en" waits for the next read.
    for (size_t newline; (newline = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(TimedLine{now, partial_.substr(0, newline)});
      partial_.erase(0, newline + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Text without a closing newline still counts as a last line.
  if (!partial_.empty()) lines_.push_back(TimedLine{Clock::now(), partial_});
  partial_.clear();
  changed_.notify_all();
}

void HostProcess::readStderr() {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(stderr_, buffer, sizeof buffer);
    if (count <= 0) break;
    std::lock_guard lock(mutex_);
    stderrText_.append(buffer, static_cast<size_t>(count));
  }
}

std::optional<size_t> HostProcess::waitForLine(const std::string& text, double timeoutSeconds) {
  std::unique_lock lock(mutex_);
  std::optional<size_t> found;
  // The search starts at the first line each time, so a line that came before the call is found at
  // once.
  changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].text.find(text) != std::string::npos) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<TimedLine> HostProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string HostProcess::stderrText() const {
  std::lock_guard lock(mutex_);
  return stderrText_;
}

Exit HostProcess::wait(double timeoutSeconds) {
  if (exit_) return *exit_;
  Exit result;
  // No child was started, so the default result stands: not exited, status -1.
  if (pid_ <= 0) return *(exit_ = result);
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  while ((done = wait4(pid_, &status, WNOHANG, &usage)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  if (done == 0) {
    // The result keeps exited as false after this kill; only the resource use is filled in.
    kill(pid_, SIGKILL);
    wait4(pid_, &status, 0, &usage);
  } else {
    result.exited = WIFEXITED(status);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                      usage.ru_stime.tv_usec / 1e6;
  result.peakRssKilobytes = usage.ru_maxrss;
  closeStdin();
  if (stdoutReader_.joinable()) stdoutReader_.join();
  if (stderrReader_.joinable()) stderrReader_.join();
  return *(exit_ = result);
}

}  // namespace tarnwick::speech::e2e
