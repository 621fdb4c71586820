#include "platform/scripted/scripted_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/full_write.h"

namespace tarnwick::speech::platform {
namespace {

int traceDescriptor() {
  static const int descriptor = [] {
    const char* path = std::getenv("TARNWICK_SPEECH_TRACE");
    if (path == nullptr || *path == '\0') return -1;
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  }();
  return descriptor;
}

}  // namespace

void trace(std::string_view call) {
  int descriptor = traceDescriptor();
  if (descriptor < 0) return;
  std::string line(call);
  line += '\n';
  // One writer at a time, so that a line finished after a partial write
  // cannot interleave with another thread's.
  static std::mutex writing;
  std::lock_guard hold(writing);
  if (!writeFully(descriptor, line)) {
    // A trace that cannot be written would pass a test on calls it never
    // recorded: fail loudly instead.
    std::abort();
  }
}

}  // namespace tarnwick::speech::platform
