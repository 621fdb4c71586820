#include "platform/scripted/scripted_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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
  while (write(descriptor, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace tarnwick::speech::platform
