/*
 * Redirects descriptor 2 on construction and restores it from a saved duplicate on destruction.
 */
#include "platform/linux/quiet_standard_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tarnwick::ocr {

// The minimum of 3 keeps the duplicate off a closed standard descriptor's number.
QuietStandardError::QuietStandardError() : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // With descriptor 2 closed, /dev/null itself lands on it.
  if (null >= 0 && null != STDERR_FILENO) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

QuietStandardError::~QuietStandardError() {
  // Flushed before the swap, or text buffered meanwhile would reach the restored descriptor.
  std::fflush(stderr);
  if (saved_ >= 0) {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  } else {
    ::close(STDERR_FILENO);
  }
}

}  // namespace tarnwick::ocr
