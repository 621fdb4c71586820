#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Standard output of a fuzz target redirected into a memory file, so that a
// target can read back exactly what the helper's writer wrote.
namespace tarnwick::speech::fuzz {

inline void captureStandardOutput() {
  const int file = memfd_create("captured-stdout", MFD_CLOEXEC);
  if (file < 0 || dup2(file, STDOUT_FILENO) < 0) std::abort();
  close(file);
}

// Empties the captured output before a run.
inline void clearStandardOutput() {
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
}

inline std::string capturedStandardOutput() {
  std::string text;
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t count = pread(STDOUT_FILENO, buffer, sizeof buffer, offset);
    if (count < 0) std::abort();
    if (count == 0) return text;
    text.append(buffer, static_cast<size_t>(count));
    offset += count;
  }
}

}  // namespace tarnwick::speech::fuzz
