// What the machine gives this process: the cores it may run on and whether
// memory is still there. Both engines size their threads by the first and
// ask the second before work that libraries would not survive running out.
#pragma once

#include <cstddef>

namespace tarnwick::ocr {

// The cores this process may run on (it may be pinned to fewer than the
// machine has); every reader's thread count is bounded by it.
unsigned usableCores();

// Whether this many bytes could still be allocated now: libraries that do
// not check their allocations are asked first, so that memory running out
// is reported instead of crashing them.
bool roomFor(std::size_t bytes);

}  // namespace tarnwick::ocr
