/*
 * Asks the scheduler and the allocator afresh at each call and keeps nothing between calls;
 * threads share only the locals of the call that started them.
 */
#include "platform/linux/machine_resources.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick::ocr {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  // Reached when the kernel's CPU mask outgrows cpu_set_t; hardware_concurrency may answer 0,
  // hence the floor of one.
  return std::max(1u, std::thread::hardware_concurrency());
}

bool roomFor(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  // Keeps the compiler from taking the allocation away with the free.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
  return probe != nullptr;
}

void onThreads(unsigned threads, const std::function<void()>& work,
               const std::function<void()>& stop) {
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      std::lock_guard lock(failureLock);
      // Later exceptions are dropped, but each still calls `stop`, one at a time under the lock.
      if (!failure) failure = std::current_exception();
      stop();
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(guarded);
  } catch (const std::system_error&) {
  }
  // What `work` throws is held in `failure` until the joins are done: destroying a joinable thread
  // would end the process.
  guarded();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tarnwick::ocr
