#include "platform/linux/queued_request.h"

#include <algorithm>

namespace tarnwick::speech::platform {

PendingAudio::~PendingAudio() { takeAll(); }

void PendingAudio::push(Buffer buffer) {
  Node* node = new Node{std::move(buffer), newest_.load(std::memory_order_relaxed)};
  while (!newest_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

std::vector<PendingAudio::Buffer> PendingAudio::takeAll() {
  std::vector<Buffer> buffers;
  for (Node* node = newest_.exchange(nullptr, std::memory_order_acquire); node;) {
    buffers.push_back(std::move(node->buffer));
    Node* next = node->next;
    delete node;
    node = next;
  }
  std::reverse(buffers.begin(), buffers.end());
  return buffers;
}

void QueuedRecognitionRequest::setShouldReportPartialResults(bool value) {
  state_->reportsPartialResults.store(value);
}

void QueuedRecognitionRequest::setAddsPunctuation(bool value) { state_->addsPunctuation.store(value); }

void QueuedRecognitionRequest::appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) {
  if (!buffer || state_->audioEnded.load(std::memory_order_acquire)) return;
  state_->audio.push(std::move(buffer));
  state_->announceChange();
}

void QueuedRecognitionRequest::endAudio() {
  state_->audioEnded.store(true, std::memory_order_release);
  state_->announceChange();
}

}  // namespace tarnwick::speech::platform
