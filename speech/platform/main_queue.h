#pragma once

#include <functional>

namespace tarnwick::speech::platform {

// The process's serial main queue. Blocks run one at a time on the main thread,
// in the order they became due; a block posted for a deadline becomes due when
// the monotonic clock reaches it.
//
// Threads: post and postAfter may be called from any thread, also before run().
// Blocks posted before run() wait until it is called.
class MainQueue {
 public:
  virtual ~MainQueue() = default;

  virtual void post(std::function<void()> block) = 0;
  // Due `seconds` from now on the monotonic clock.
  virtual void postAfter(double seconds, std::function<void()> block) = 0;

  // Hands the calling (main) thread to the queue for good.
  [[noreturn]] virtual void run() = 0;
};

MainQueue& mainQueue();

}  // namespace tarnwick::speech::platform
