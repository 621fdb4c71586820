#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

#include "platform/main_queue.h"

namespace tarnwick::speech::platform {

// The main queue on the standard library's threads: a deadline-ordered list of
// blocks guarded by one mutex, run by whichever thread calls run(). Blocks due
// at the same moment run in the order they were posted.
class ThreadsMainQueue final : public MainQueue {
 public:
  void post(std::function<void()> block) override;
  void postAfter(double seconds, std::function<void()> block) override;
  [[noreturn]] void run() override;

 private:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    Clock::time_point due;
    uint64_t sequence;
    std::function<void()> block;
  };
  struct RunsLater {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };

  void postAt(Clock::time_point due, std::function<void()> block);
  std::function<void()> nextDueBlock();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::priority_queue<Entry, std::vector<Entry>, RunsLater> entries_;
  uint64_t nextSequence_ = 0;
};

}  // namespace tarnwick::speech::platform
