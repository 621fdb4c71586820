/*
 * Runs capture and recognition for one session. Starting sets the request's options, taps the
 * input so that audio flows into the request, and creates a task whose answers are posted to the
 * main queue. There each result is merged into the kept transcript and emitted. The run ends on a
 * final result, an error, a capture failure or the timer armed by a stop.
 */
#include "session.h"

#include "error_codes.h"
#include "events.h"
#include "platform/main_queue.h"
#include "platform/system_version.h"
#include "process.h"
#include "transcript.h"

namespace tarnwick::speech {
namespace {

constexpr int kInputBus = 0;
constexpr uint32_t kTapFrames = 1024;

bool isUsable(const platform::AudioFormat& format) {
  return format.sampleRate > 0 && format.channelCount != 0;
}

}  // namespace

Session::Session()
    : engine_(platform::makeAudioEngine()), request_(platform::speechRecognition().makeRequest()) {}

void Session::start(std::shared_ptr<platform::SpeechRecognizer> recognizer) {
  request_->setShouldReportPartialResults(true);
  if (recognizer->supportsOnDeviceRecognition()) request_->setRequiresOnDeviceRecognition(true);
  if (platform::systemVersion().isAtLeast(13, 0)) request_->setAddsPunctuation(true);

  platform::AudioInputNode& input = engine_->inputNode();
  platform::AudioFormat format = input.outputFormatForBus(kInputBus);
  if (!isUsable(format)) speech::end("audio-capture");

  // The tap holds the request, not the session: it runs on the audio thread.
  platform::RecognitionRequest* request = request_.get();
  // Installed before the engine starts, so the first buffers already have somewhere to go.
  input.installTap(
      kInputBus, kTapFrames, format,
      [request](std::shared_ptr<const platform::AudioPCMBuffer> buffer, platform::AudioTime) {
        request->appendAudioPCMBuffer(std::move(buffer));
      });

  engine_->prepare();
  // The engine's reason is not part of the protocol.
  if (!engine_->start(nullptr)) speech::end("audio-capture");

  recognizer_ = std::move(recognizer);
  task_ = recognizer_->recognitionTask(
      *request_, [this](std::optional<platform::RecognitionResult> result,
                        std::optional<platform::RecognitionError> error) {
        // Answers arrive on a platform thread; posting them keeps the transcript fields confined
        // to the main queue.
        platform::mainQueue().post([this, result = std::move(result), error = std::move(error)] {
          handleAnswer(result, error);
        });
      });
}

void Session::stop() {
  // The engine stops before the audio is ended, since audio appended after endAudio() is dropped.
  engine_->stop();
  engine_->inputNode().removeTap(kInputBus);
  request_->endAudio();
  platform::mainQueue().postAfter(finalResultTimeout, [] { speech::end(std::nullopt); });
}

void Session::cancel() {
  endWithoutEvent([this] {
    // There is no task until start() has run to its end, for example while a permission prompt is
    // open.
    if (task_) task_->cancel();
  });
}

void Session::handleAnswer(const std::optional<platform::RecognitionResult>& result,
                           const std::optional<platform::RecognitionError>& error) {
  // The result first: a final one ends the run, and its error is never reported.
  if (result) report(*result);
  if (error) speech::end(webSpeechCode(*error));
}

void Session::report(const platform::RecognitionResult& result) {
  AssembledTranscript assembled = assembleTranscript(kept_, keptUntil_, result);
  emit({{"type", "result"}, {"text", assembled.text}});
  // Only a commit moves the kept text forward; other results are assembled afresh on the same
  // base, so a newer partial replaces the older one.
  if (assembled.commitUntil) {
    kept_ = assembled.text;
    keptUntil_ = *assembled.commitUntil;
  }
  if (result.isFinal) speech::end(std::nullopt);
}

}  // namespace tarnwick::speech
