/*
 * Moves audio from a request to its task's thread and answers from that thread to the handler.
 * Appended buffers go onto a linked stack, and a change counter is bumped afterwards so that a
 * waiting thread looks again. Ending the audio or cancelling sets a flag before the same bump.
 * Answers and cancellation share one mutex, which settles whether the handler still runs.
 */
#include "platform/linux/queued_request.h"

#include <algorithm>
#include <thread>

namespace tarnwick::speech::platform {

PendingAudio::~PendingAudio() { takeAll(); }

void PendingAudio::push(Buffer buffer) {
  Node* node = new Node{std::move(buffer), newest_.load(std::memory_order_relaxed)};
  // A failed exchange writes the current head into node->next, so the loop retries with a fresh
  // link and needs no body. Release pairs with the acquire in takeAll(), which lets the taker see
  // the node's contents.
  while (!newest_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                        std::memory_order_relaxed)) {
  }
}

std::vector<PendingAudio::Buffer> PendingAudio::takeAll() {
  std::vector<Buffer> buffers;
  // The exchange detaches the whole list at once, so these nodes belong to this caller alone and a
  // concurrent push starts a new list.
  for (Node* node = newest_.exchange(nullptr, std::memory_order_acquire); node;) {
    buffers.push_back(std::move(node->buffer));
    Node* next = node->next;
    delete node;
    node = next;
  }
  // The stack comes off newest first: pushes 1, 2, 3 are collected as 3, 2, 1.
  std::reverse(buffers.begin(), buffers.end());
  return buffers;
}

void QueuedRecognitionRequest::setShouldReportPartialResults(bool value) {
  state_->reportsPartialResults.store(value);
}

void QueuedRecognitionRequest::setAddsPunctuation(bool value) {
  state_->addsPunctuation.store(value);
}

void QueuedRecognitionRequest::appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) {
  if (!buffer || state_->audioEnded.load(std::memory_order_acquire)) return;
  state_->audio.push(std::move(buffer));
  state_->announceChange();
}

void QueuedRecognitionRequest::endAudio() {
  state_->audioEnded.store(true, std::memory_order_release);
  state_->announceChange();
}

void TaskControl::deliver(std::optional<RecognitionResult> result,
                          std::optional<RecognitionError> error) {
  std::lock_guard lock(mutex);
  if (!cancelled.load()) handler(std::move(result), std::move(error));
}

void QueuedRecognitionTask::cancel() {
  {
    // Taking the lock waits for a delivery already under way; a later one finds the flag set and
    // skips the handler.
    std::lock_guard lock(control_->mutex);
    control_->cancelled.store(true);
  }
  if (request_) request_->announceChange();
}

RecognitionError makeError(const char* domain, int64_t code, std::string description) {
  return RecognitionError{
      .domain = domain, .code = code, .localizedDescription = std::move(description)};
}

std::unique_ptr<RecognitionTask> failingTask(RecognitionResultHandler handler,
                                             RecognitionError error) {
  auto control = std::make_shared<TaskControl>(std::move(handler));
  // Detached: the process may exit before it answers.
  std::thread([control, error] { control->deliver(std::nullopt, error); }).detach();
  return std::make_unique<QueuedRecognitionTask>(control, nullptr);
}

}  // namespace tarnwick::speech::platform
