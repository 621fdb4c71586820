#include "platform/linux/machine_resources.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace tarnwick::ocr {

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool roomFor(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  // Keeps the compiler from taking the allocation away with the free.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
  return probe != nullptr;
}

}  // namespace tarnwick::ocr
