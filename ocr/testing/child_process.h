// Starts an executable as a host application does: with pipes on its three
// standard streams, and reads what it writes until it exits.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::ocr::testing {

struct ChildOptions {
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // NAME=value, added to this process's
  std::string workingDirectory;          // empty: this process's
  bool dropRootPrivileges = false;       // run as "nobody" when started as root
};

struct ChildResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& executable, const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes to the child's standard input; a child that has stopped reading
  // is not an error.
  void writeInput(std::string_view bytes);
  void closeInput();
  // True once the child has ended, without waiting for it.
  bool hasExited();
  // Closes standard input, reads both outputs to their end, waits for exit.
  ChildResult finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool reaped_ = false;
  int waitStatus_ = 0;
};

// Runs the executable to its end with `input` on standard input.
ChildResult runChild(const std::string& executable, const ChildOptions& options,
                     std::string_view input = {});

std::string readWholeFile(const std::string& path);

}  // namespace tarnwick::ocr::testing
