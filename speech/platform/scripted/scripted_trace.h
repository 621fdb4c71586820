#pragma once

#include <string_view>

namespace tarnwick::speech::platform {

// Appends one line for a platform call to the file named by
// TARNWICK_SPEECH_TRACE, if any. Each line goes out in one unbuffered write to
// a descriptor opened with O_APPEND, so lines from different threads never mix
// and a sudden exit loses none. Safe from any thread.
void trace(std::string_view call);

}  // namespace tarnwick::speech::platform
