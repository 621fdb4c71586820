/*
 * Runs the thread-backed main queue on real threads and the real clock. Blocks record their work
 * in a log or a counter, and the block expected last fulfils a promise that the test thread waits
 * on for at most ten seconds. That shared state is held by shared_ptr because the queue's thread
 * outlives the test body, so a block that runs after a failed wait still finds its data.
 */
#include "platform/main_queue_threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::speech::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A queue run by a thread of its own, which it keeps for good (as the main
// thread does in the helper); each test makes a new one and leaves it running.
ThreadsMainQueue& runningQueue() {
  auto* queue = new ThreadsMainQueue;
  std::thread([queue] { queue->run(); }).detach();
  return *queue;
}

struct Log {
  std::mutex mutex;
  std::vector<int> order;
  void add(int value) {
    std::lock_guard<std::mutex> hold(mutex);
    order.push_back(value);
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> hold(mutex);
    return order;
  }
};

TEST(ThreadsMainQueue, BlocksPostedBeforeRunWaitAndKeepTheirOrder) {
  auto* queue = new ThreadsMainQueue;
  auto log = std::make_shared<Log>();
  auto done = std::make_shared<std::promise<void>>();
  for (int index = 0; index < 100; ++index) queue->post([log, index] { log->add(index); });
  // Sorts behind the 100 adds by due time or, on a tie, by sequence, so the log is complete once
  // this has run.
  queue->post([done] { done->set_value(); });
  EXPECT_TRUE(log->snapshot().empty());
  std::thread([queue] { queue->run(); }).detach();
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<int> expected(100);
  for (int index = 0; index < 100; ++index) expected[index] = index;
  EXPECT_EQ(log->snapshot(), expected);
}

TEST(ThreadsMainQueue, DeadlinesRunInDueOrderNotPostingOrder) {
  ThreadsMainQueue& queue = runningQueue();
  auto log = std::make_shared<Log>();
  auto done = std::make_shared<std::promise<void>>();
  // Read before posting, so the 0.30 s deadline counts from this moment or later.
  const auto posted = Clock::now();
  queue.postAfter(0.30, [log, done] {
    log->add(3);
    done->set_value();
  });
  queue.postAfter(0.15, [log] { log->add(2); });
  queue.post([log] { log->add(1); });
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(Clock::now() - posted, std::chrono::milliseconds(300));
  EXPECT_EQ(log->snapshot(), (std::vector<int>{1, 2, 3}));
}

TEST(ThreadsMainQueue, BlocksRunOneAtATimeWhateverThreadPosts) {
  ThreadsMainQueue& queue = runningQueue();
  // Unsynchronised on purpose: only the queue's serial order protects it, and
  // ThreadSanitizer would see any overlap.
  auto counter = std::make_shared<int>(0);
  auto done = std::make_shared<std::promise<void>>();
  constexpr int kThreads = 4;
  constexpr int kPostsEach = 500;
  std::vector<std::thread> posters;
  for (int thread = 0; thread < kThreads; ++thread) {
    posters.emplace_back([&queue, counter, done] {
      for (int index = 0; index < kPostsEach; ++index) {
        queue.post([counter, done] {
          // Exactly one block sees 4 * 500 = 2000, so the promise is set once; a second set_value
          // would throw. A lost increment would leave the count short and the wait would time out.
          if (++*counter == kThreads * kPostsEach) done->set_value();
        });
      }
    });
  }
  for (std::thread& poster : posters) poster.join();
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(ThreadsMainQueue, ABlockMayPostMore) {
  ThreadsMainQueue& queue = runningQueue();
  auto done = std::make_shared<std::promise<void>>();
  // If the queue held its mutex while running a block, the inner postAfter would deadlock.
  queue.post([&queue, done] { queue.postAfter(0.01, [done] { done->set_value(); }); });
  EXPECT_EQ(done->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace tarnwick::speech::platform
