/*
 * Writes a whole byte sequence to a descriptor, carrying on after partial writes, interruptions
 * and a full non-blocking descriptor.
 */
#include "platform/full_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::speech::platform {

// On false, some leading bytes may already have been written.
bool writeFully(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // A non-blocking descriptor whose reader is behind: wait until it takes more.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{.fd = descriptor, .events = POLLOUT, .revents = 0};
      // The wait has no time limit; an interrupted one just leads to another write.
      if (poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return true;
}

}  // namespace tarnwick::speech::platform
