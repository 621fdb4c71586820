// The scripted speech-recognition service: locales, recognizers, authorization,
// requests and tasks answer as the scenario says and trace every call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/scripted/scripted_scenario.h"
#include "platform/scripted/scripted_services.h"
#include "platform/scripted/scripted_trace.h"

namespace tarnwick::speech::platform {
namespace {

using Clock = std::chrono::steady_clock;

const char* text(bool value) { return value ? "true" : "false"; }

class ScriptedRequest final : public RecognitionRequest {
 public:
  void setShouldReportPartialResults(bool value) override {
    trace(std::string("request.shouldReportPartialResults ") + text(value));
  }
  void setRequiresOnDeviceRecognition(bool value) override {
    trace(std::string("request.requiresOnDeviceRecognition ") + text(value));
  }
  void setAddsPunctuation(bool value) override {
    trace(std::string("request.addsPunctuation ") + text(value));
  }
  void appendAudioPCMBuffer(std::shared_ptr<const AudioPCMBuffer> buffer) override {
    // Buffer number 3 of 1024 frames is traced as "1024 #3"; a null buffer gives "0 #-1".
    trace("request.appendAudioPCMBuffer " + std::to_string(buffer ? buffer->frameLength : 0) +
          " #" + std::to_string(bufferNumberOf(buffer.get())));
  }

  void endAudio() override {
    // Traced ahead of the check below, so repeated calls show up in the trace even though they
    // have no further effect.
    trace("request.endAudio");
    std::function<void(Clock::time_point)> listener;
    Clock::time_point endedAt;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (endedAt_) return;  // only the first end of audio counts
      endedAt_ = endedAt = Clock::now();
      // The listener is copied under the lock and called after its release, so it may call back
      // into this request without deadlocking.
      listener = listener_;
    }
    if (listener) listener(endedAt);
  }

  // Calls `listener` with the time of the first end of audio: at once when the
  // audio has already ended, else when it does.
  void whenAudioEnds(std::function<void(Clock::time_point)> listener) {
    std::optional<Clock::time_point> endedAt;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Storing the listener and reading the end time under one lock means a listener registered
      // once is called once. If endAudio() took the lock first, it found no listener and the call
      // is made here; otherwise it finds this one and makes the call itself.
      listener_ = listener;
      endedAt = endedAt_;
    }
    if (endedAt) listener(*endedAt);
  }

 private:
  std::mutex mutex_;
  // Empty until the audio ends; doubles as the flag that it has.
  std::optional<Clock::time_point> endedAt_;
  std::function<void(Clock::time_point)> listener_;
};

// Shared by a task and the threads that answer for it.
struct TaskState {
  // Atomic because cancel() sets it while an answering thread may be reading it.
  std::atomic<bool> cancelled{false};
  // Set before the first answering thread starts and not changed afterwards, so those threads read
  // it without a lock.
  RecognitionResultHandler handler;
};

// Plays `answers` in order of their delays, counted from `origin`, on a thread
// of their own. A cancelled task answers no more.
void playAnswers(std::shared_ptr<TaskState> state, std::vector<ScriptedAnswer> answers,
                 Clock::time_point origin) {
  if (answers.empty()) return;
  // The sort is stable so that answers with equal delays keep their scripted order: delays 20, 0,
  // 20 play as second, first, third.
  std::stable_sort(
      answers.begin(), answers.end(),
      [](const ScriptedAnswer& a, const ScriptedAnswer& b) { return a.delayMs < b.delayMs; });
  // The thread is detached, so it owns its answers and a share of the state; both stay valid after
  // the ScriptedTask is gone.
  std::thread([state = std::move(state), answers = std::move(answers), origin] {
    for (const ScriptedAnswer& answer : answers) {
      // Each delay counts from the origin, not from the previous answer: delays of 10 and 20 play
      // 10 ms apart. A moment already past does not wait.
      std::this_thread::sleep_until(origin + std::chrono::milliseconds(answer.delayMs));
      // Tested after the sleep, so a cancel during the wait drops this answer and the rest. A
      // cancel that lands just after the test still lets this one answer through, as
      // RecognitionTask::cancel() permits.
      if (state->cancelled) return;
      state->handler(answer.result, answer.error);
    }
  }).detach();
}

std::vector<ScriptedAnswer> answersAfter(ScriptedAnswer::After after) {
  std::vector<ScriptedAnswer> selected;
  for (const ScriptedAnswer& answer : scenario().answers) {
    if (answer.after == after) selected.push_back(answer);
  }
  return selected;
}

class ScriptedTask final : public RecognitionTask {
 public:
  explicit ScriptedTask(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}
  void cancel() override {
    trace("task.cancel");
    state_->cancelled = true;
  }

 private:
  // The same state the answering threads hold, so one cancel reaches both the answers timed from
  // the task and those timed from the end of audio.
  std::shared_ptr<TaskState> state_;
};

class ScriptedRecognizer final : public SpeechRecognizer {
 public:
  bool isAvailable() override {
    trace("recognizer.isAvailable");
    return scenario().available;
  }
  bool supportsOnDeviceRecognition() override {
    trace("recognizer.supportsOnDeviceRecognition");
    return scenario().onDevice;
  }

  std::unique_ptr<RecognitionTask> recognitionTask(RecognitionRequest& request,
                                                   RecognitionResultHandler handler) override {
    trace("task.create");
    auto state = std::make_shared<TaskState>();
    state->handler = std::move(handler);
    playAnswers(state, answersAfter(ScriptedAnswer::After::kTask), Clock::now());
    // The cast is unchecked: the request must come from this service's makeRequest(). If the audio
    // ended before the task was created, the listener runs right here with that earlier time. With
    // an end 1500 ms ago, an answer delayed by 100 ms is already due and plays without waiting.
    static_cast<ScriptedRequest&>(request).whenAudioEnds([state](Clock::time_point endedAt) {
      playAnswers(state, answersAfter(ScriptedAnswer::After::kEndAudio), endedAt);
    });
    return std::make_unique<ScriptedTask>(state);
  }
};

class ScriptedSpeechRecognition final : public SpeechRecognition {
 public:
  std::optional<std::vector<Locale>> supportedLocales() override {
    trace("speech.supportedLocales");
    // No set at all stays distinct from an empty set, which would come back as an empty vector.
    if (!scenario().supportedLocales) return std::nullopt;
    std::vector<Locale> locales;
    for (const std::string& identifier : *scenario().supportedLocales) {
      locales.push_back(Locale{identifier});
    }
    return locales;
  }

  std::unique_ptr<SpeechRecognizer> makeRecognizer(const Locale& locale) override {
    trace("recognizer.init " + locale.identifier);
    if (!scenario().recognizerCreated) return nullptr;
    return std::make_unique<ScriptedRecognizer>();
  }

  int authorizationStatus() override {
    trace("speech.authorizationStatus");
    // Comes from the scenario on every call, so a prompt's answer does not change what is reported
    // here.
    return scenario().speechStatus;
  }

  void requestAuthorization(std::function<void(int status)> answer) override {
    trace("speech.requestAuthorization");
    int status = scenario().speechPromptAnswer;
    auto delay = std::chrono::milliseconds(scenario().speechPromptDelayMs);
    // Even with a delay of 0 the answer arrives on another thread, as the interface promises. The
    // thread holds copies and does not refer to this object.
    std::thread([answer = std::move(answer), status, delay] {
      std::this_thread::sleep_for(delay);
      answer(status);
    }).detach();
  }

  std::unique_ptr<RecognitionRequest> makeRequest() override {
    trace("request.init");
    return std::make_unique<ScriptedRequest>();
  }
};

}  // namespace

std::unique_ptr<SpeechRecognition> makeScriptedSpeechRecognition() {
  return std::make_unique<ScriptedSpeechRecognition>();
}

}  // namespace tarnwick::speech::platform
