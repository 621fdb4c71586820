#include "platform/main_queue_threads.h"

namespace tarnwick::speech::platform {

void ThreadsMainQueue::post(std::function<void()> block) { postAt(Clock::now(), std::move(block)); }

void ThreadsMainQueue::postAfter(double seconds, std::function<void()> block) {
  auto delay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  postAt(Clock::now() + delay, std::move(block));
}

void ThreadsMainQueue::postAt(Clock::time_point due, std::function<void()> block) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push(Entry{due, nextSequence_++, std::move(block)});
  }
  changed_.notify_one();
}

std::function<void()> ThreadsMainQueue::nextDueBlock() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (entries_.empty()) {
      changed_.wait(hold);
      continue;
    }
    Clock::time_point due = entries_.top().due;
    if (Clock::now() >= due) {
      // priority_queue gives only const access to its top. Moving the block
      // out is safe: the ordering never looks at it, and the entry goes at once.
      std::function<void()> block = std::move(const_cast<Entry&>(entries_.top()).block);
      entries_.pop();
      return block;
    }
    changed_.wait_until(hold, due);
  }
}

void ThreadsMainQueue::run() {
  for (;;) {
    // Blocks run without the lock, so they may post more.
    std::function<void()> block = nextDueBlock();
    if (block) block();
  }
}

MainQueue& mainQueue() {
  // Never destroyed: the process ends by exit while the queue is still in use.
  static auto* queue = new ThreadsMainQueue;
  return *queue;
}

}  // namespace tarnwick::speech::platform
