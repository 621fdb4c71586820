#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/speech_recognition.h"

namespace tarnwick::speech::platform {

// The audio of a request on its way from the capture thread to the decoder
// thread. Appending is lock-free (a push onto a linked stack), so the capture
// thread never waits for the decoder; the decoder takes everything appended so
// far in one exchange and sleeps on a counter when nothing is there.
class PendingAudio {
 public:
  using Buffer = std::shared_ptr<const AudioPCMBuffer>;

  PendingAudio() = default;
  ~PendingAudio();
  PendingAudio(const PendingAudio&) = delete;
  PendingAudio& operator=(const PendingAudio&) = delete;

  // Any thread; never blocks.
  void push(Buffer buffer);
  // The decoder thread: every buffer pushed so far, oldest first.
  std::vector<Buffer> takeAll();

 private:
  struct Node {
    Buffer buffer;
    Node* next;
  };
  std::atomic<Node*> newest_{nullptr};
};

// What a request shares with the decoder thread of its task. The decoder
// thread holds it too, so it outlives whichever side lets go first.
struct QueuedRequestState {
  PendingAudio audio;
  std::atomic<bool> audioEnded{false};
  std::atomic<bool> reportsPartialResults{false};
  std::atomic<bool> addsPunctuation{false};
  // Bumped after every append, end of audio and cancel; the decoder thread
  // waits on it when it has nothing to do.
  std::atomic<uint32_t> changes{0};

  void announceChange() {
    changes.fetch_add(1, std::memory_order_release);
    changes.notify_all();
  }
};

class QueuedRecognitionRequest : public RecognitionRequest {
 public:
  QueuedRecognitionRequest() : state_(std::make_shared<QueuedRequestState>()) {}

  void setShouldReportPartialResults(bool value) override;
  // Recognition always runs on this device; nothing to switch.
  void setRequiresOnDeviceRecognition(bool) override {}
  void setAddsPunctuation(bool value) override;
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override;
  void endAudio() override;

  const std::shared_ptr<QueuedRequestState>& state() const { return state_; }

 private:
  std::shared_ptr<QueuedRequestState> state_;
};

// What a task shares with its recognition thread: the handler and whether
// the task has been cancelled. A delivery runs under the lock, so once
// cancel() has returned no answer is delivered any more.
struct TaskControl {
  explicit TaskControl(RecognitionResultHandler handler) : handler(std::move(handler)) {}

  void deliver(std::optional<RecognitionResult> result, std::optional<RecognitionError> error);

  RecognitionResultHandler handler;
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
};

// A task that recognizes a queued request's audio on a thread of its own.
class QueuedRecognitionTask : public RecognitionTask {
 public:
  QueuedRecognitionTask(std::shared_ptr<TaskControl> control,
                        std::shared_ptr<QueuedRequestState> request)
      : control_(std::move(control)), request_(std::move(request)) {}

  // No answer is delivered once this returns; the thread is woken to see it.
  void cancel() override;

 private:
  std::shared_ptr<TaskControl> control_;
  std::shared_ptr<QueuedRequestState> request_;  // null for a task that only fails
};

RecognitionError makeError(const char* domain, int64_t code, std::string description);

// A task that answers `error` alone, from a thread of its own as any task answers.
std::unique_ptr<RecognitionTask> failingTask(RecognitionResultHandler handler,
                                             RecognitionError error);

}  // namespace tarnwick::speech::platform
