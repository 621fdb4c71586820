// What the machine gives this process: the cores it may run on, whether
// memory is still there, and threads. Both engines size their threads by
// the first, ask the second before work that libraries would not survive
// running out, and share their work among threads with the third.
#pragma once

#include <cstddef>
#include <functional>

namespace tarnwick::ocr {

// The cores this process may run on (it may be pinned to fewer than the
// machine has); every reader's thread count is bounded by it.
unsigned usableCores();

// Whether this many bytes could still be allocated now: libraries that do
// not check their allocations are asked first, so that memory running out
// is reported instead of crashing them.
bool roomFor(std::size_t bytes);

// Runs `work` on this thread and on up to `threads - 1` more, and returns
// once all have ended. Where no more threads can be started (memory or
// tasks running out), those there are do the work. The first exception any
// of them throws is rethrown here, after `stop` was called so that the
// others leave their work early.
void onThreads(unsigned threads, const std::function<void()>& work,
               const std::function<void()>& stop);

}  // namespace tarnwick::ocr
