#pragma once

#include <string_view>

namespace tarnwick::speech::platform {

// Writes all of `bytes` to `descriptor`, carrying on after interrupted and
// partial writes, and waiting while a non-blocking descriptor is full. False when the descriptor
// refuses the rest (a closed pipe, say); what went out before stays out. Safe from any thread;
// lines written whole by different threads never mix when each fits in one pipe buffer.
bool writeFully(int descriptor, std::string_view bytes);

}  // namespace tarnwick::speech::platform
