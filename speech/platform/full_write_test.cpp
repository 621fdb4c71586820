/*
 * Runs writeFully over real pipes: one kept full by a slow reader, where every byte must still
 * arrive in order, and one with its read end closed, where the call must return false.
 */
#include "platform/full_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tarnwick::speech::platform {
namespace {

TEST(WriteFully, WaitsOnAFullNonBlockingPipeUntilEverythingIsOut) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes;
  for (int index = 0; bytes.size() < (1 << 20); ++index) bytes += std::to_string(index) + ",";
  std::string received;
  std::thread reader([&received, in = ends[0]] {
    char buffer[4096];
    for (;;) {
      // A slow host: the pipe fills, and writes are cut short or refused.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      const ssize_t count = read(in, buffer, sizeof buffer);
      if (count <= 0) return;
      received.append(buffer, static_cast<size_t>(count));
    }
  });
  EXPECT_TRUE(writeFully(ends[1], bytes));
  // Gives the reader its end of file; without it join() would wait forever.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, bytes);
}

TEST(WriteFully, SaysSoWhenTheReaderHasGone) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // By default a write to a pipe without a reader raises SIGPIPE, which ends the process.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(writeFully(ends[1], "lost\n"));
  close(ends[1]);
}

}  // namespace
}  // namespace tarnwick::speech::platform
