/*
 * Checks that audio crosses between threads complete and in order, and that a request takes none
 * after its end. Buffers are told apart by a number stored as their frame length.
 */
#include "platform/linux/queued_request.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::speech::platform {
namespace {

std::shared_ptr<const AudioPCMBuffer> numbered(uint32_t number) {
  auto buffer = std::make_shared<AudioPCMBuffer>();
  buffer->frameLength = number;
  return buffer;
}

TEST(PendingAudio, HandsOverEveryBufferInOrderWhileTheProducerRuns) {
  PendingAudio audio;
  constexpr uint32_t kCount = 20000;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount; ++i) audio.push(numbered(i));
  });
  std::vector<uint32_t> seen;
  // takeAll() may come back empty while the producer is behind, so this polls until the full count
  // has arrived.
  while (seen.size() < kCount) {
    for (const auto& buffer : audio.takeAll()) seen.push_back(buffer->frameLength);
  }
  producer.join();
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
  // Checked after the join, when no push can still be on its way.
  EXPECT_TRUE(audio.takeAll().empty());
}

TEST(QueuedRecognitionRequest, DropsAudioAfterItsEnd) {
  QueuedRecognitionRequest request;
  request.appendAudioPCMBuffer(numbered(1));
  request.endAudio();
  request.appendAudioPCMBuffer(numbered(2));
  // Reads the queue directly, in place of a decoder thread; buffer 2 must not be in it.
  const auto buffers = request.state()->audio.takeAll();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->frameLength, 1u);
  EXPECT_TRUE(request.state()->audioEnded.load());
}

}  // namespace
}  // namespace tarnwick::speech::platform
