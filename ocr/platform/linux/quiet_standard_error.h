// Keeps the engines' own diagnostics off standard error.
//
// The decoding and recognition libraries (and the codec libraries under
// them, such as libpng's and libjpeg's default message handlers) print to
// file descriptor 2 on their own, and not all of them can be told not to.
// Hosts read standard error as the helper's failure line, so while one of
// these objects lives, descriptor 2 points at /dev/null; the destructor puts
// the original back. Used only on the helper's single thread, around calls
// that start no threads which outlive them.
#pragma once

namespace tarnwick::ocr {

class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;  // duplicate of the original descriptor 2, or -1 if it was closed
};

}  // namespace tarnwick::ocr
