#include "platform/linux/pocketsphinx_recognizer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/queued_request.h"
#include "platform/linux/samplerate_audio_converter.h"
#include "platform/linux/written_text.h"

namespace tarnwick::speech::platform {

// Loads one decoder on a detached thread and hands it to the tasks that need
// it, one task at a time.
class PocketSphinxModelLoader {
 public:
  static std::shared_ptr<PocketSphinxModelLoader> start(const PocketSphinxModel& model) {
    auto loader = std::make_shared<PocketSphinxModelLoader>();
    // The trial child is forked here, on the caller's thread, before this
    // loader's thread exists (see PocketSphinxDecoder::startTrial).
    const pid_t trial = PocketSphinxDecoder::startTrial(model);
    // Detached: the process may exit while loading, and nothing waits for it.
    std::thread([loader, model, trial] {
      std::string why;
      std::unique_ptr<PocketSphinxDecoder> decoder =
          PocketSphinxDecoder::loadAfterTrial(model, trial, &why);
      std::lock_guard lock(loader->mutex_);
      loader->decoder_ = std::move(decoder);
      loader->failure_ = why;
      loader->loaded_ = true;
      loader->done_.notify_all();
    }).detach();
    return loader;
  }

  // Waits until loading is over, looking at `givenUp` now and then; null when
  // the model failed to load (`why` says why) or when `givenUp` turned true.
  template <typename GivenUp>
  PocketSphinxDecoder* waitForDecoder(GivenUp givenUp, std::string* why) {
    std::unique_lock lock(mutex_);
    while (!loaded_) {
      if (givenUp()) return nullptr;
      done_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!decoder_ && why) *why = failure_;
    return decoder_.get();
  }

  // Held by a task for as long as it uses the decoder.
  std::mutex& useLock() { return useLock_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool loaded_ = false;
  std::unique_ptr<PocketSphinxDecoder> decoder_;
  std::string failure_;
  std::mutex useLock_;
};

namespace {

// How often, in audio time, a partial hypothesis is read while speech goes on.
constexpr double kPartialResultInterval = 0.1;
// Audio goes to the decoder in pieces of at most this many samples, so that
// voice activity is looked at often enough to cut utterances where they end.
constexpr size_t kDecoderPiece = 512;

// The body of a task's decoder thread: converts the request's audio, feeds it
// to the decoder and turns what the decoder recognizes into results.
class Recognition {
 public:
  Recognition(std::shared_ptr<PocketSphinxModelLoader> loader,
              std::shared_ptr<QueuedRequestState> request, std::shared_ptr<TaskControl> control)
      : loader_(std::move(loader)), request_(std::move(request)), control_(std::move(control)) {}

  void run() {
    std::string why;
    decoder_ = loader_->waitForDecoder([this] { return cancelled(); }, &why);
    if (cancelled()) return;
    if (!decoder_) {
      control_->deliver(std::nullopt,
                        makeError(kPocketSphinxErrorDomain, kPocketSphinxModelNotLoaded, why));
      return;
    }
    std::lock_guard use(loader_->useLock());
    converter_.emplace(decoder_->sampleRate());
    if (!decoder_->startStream()) return failDecoding();
    while (!cancelled()) {
      const uint32_t seen = request_->changes.load(std::memory_order_acquire);
      const bool ended = request_->audioEnded.load(std::memory_order_acquire);
      // Everything appended before the end of audio is visible once it is seen.
      std::vector<PendingAudio::Buffer> buffers = request_->audio.takeAll();
      for (const PendingAudio::Buffer& buffer : buffers) {
        pcm_.clear();
        converter_->convert(*buffer, pcm_);
        if (!feed() || cancelled()) return;
      }
      if (ended) return finish();
      if (buffers.empty()) request_->changes.wait(seen, std::memory_order_acquire);
    }
  }

 private:
  bool cancelled() const { return control_->cancelled.load(); }

  void failDecoding() {
    control_->deliver(std::nullopt, makeError(kPocketSphinxErrorDomain, kPocketSphinxDecodingFailed,
                                              "the decoder refused the audio"));
  }

  // Feeds pcm_ to the decoder piece by piece, closing utterances where voice
  // activity ends.
  bool feed() {
    for (size_t start = 0; start < pcm_.size(); start += kDecoderPiece) {
      const size_t count = std::min(kDecoderPiece, pcm_.size() - start);
      if (!decoder_->process(&pcm_[start], count)) {
        failDecoding();
        return false;
      }
      samplesSincePartial_ += count;
      const bool speaking = decoder_->inSpeech();
      if (speaking) inUtterance_ = true;
      if (inUtterance_ && !speaking) {
        if (!closeUtterance()) return false;
      } else if (inUtterance_ && samplesSincePartial_ >= partialInterval()) {
        reportPartial();
      }
    }
    return true;
  }

  size_t partialInterval() const {
    return static_cast<size_t>(kPartialResultInterval * decoder_->sampleRate());
  }

  void reportPartial() {
    samplesSincePartial_ = 0;
    if (!request_->reportsPartialResults.load()) return;
    Transcription transcription = transcriptionOf(decoder_->currentWords(), false);
    if (transcription.formattedString.empty() || transcription.formattedString == lastPartial_) {
      return;
    }
    lastPartial_ = transcription.formattedString;
    control_->deliver(RecognitionResult{.bestTranscription = std::move(transcription)},
                      std::nullopt);
  }

  RecognitionResult closingResult(const std::vector<RecognizedWord>& words) const {
    return RecognitionResult{
        .bestTranscription = transcriptionOf(words, request_->addsPunctuation.load()),
        .hasSpeechRecognitionMetadata = true,
    };
  }

  bool closeUtterance() {
    inUtterance_ = false;
    lastPartial_.clear();
    std::vector<RecognizedWord> words = decoder_->endUtterance();
    if (!words.empty()) {
      lastClosing_ = closingResult(words);
      control_->deliver(*lastClosing_, std::nullopt);
    }
    if (!decoder_->startUtterance()) {
      failDecoding();
      return false;
    }
    return true;
  }

  // After the end of audio: the pending utterance closes with the final
  // result. When it holds no words, the last closing result comes again as
  // the final one (it covers speech already closed, so it adds nothing).
  void finish() {
    pcm_.clear();
    converter_->flush(pcm_);
    if (!feed()) return;
    std::vector<RecognizedWord> words = decoder_->endUtterance();
    if (!words.empty()) lastClosing_ = closingResult(words);
    if (!lastClosing_) {
      control_->deliver(std::nullopt,
                        makeError(kNoSpeechErrorDomain, kNoSpeechErrorCode, "no speech detected"));
      return;
    }
    lastClosing_->isFinal = true;
    control_->deliver(*lastClosing_, std::nullopt);
  }

  std::shared_ptr<PocketSphinxModelLoader> loader_;
  std::shared_ptr<QueuedRequestState> request_;
  std::shared_ptr<TaskControl> control_;
  PocketSphinxDecoder* decoder_ = nullptr;
  std::optional<SampleRateConverter> converter_;
  std::vector<int16_t> pcm_;
  bool inUtterance_ = false;
  size_t samplesSincePartial_ = 0;
  std::string lastPartial_;
  std::optional<RecognitionResult> lastClosing_;
};

}  // namespace

Transcription transcriptionOf(const std::vector<RecognizedWord>& words, bool asSentence) {
  Transcription transcription;
  for (const RecognizedWord& token : writtenWords(words)) {
    if (!transcription.formattedString.empty()) transcription.formattedString += ' ';
    transcription.formattedString += token.text;
    transcription.segments.push_back(
        TranscriptionSegment{.timestamp = token.timestamp, .duration = token.duration});
  }
  if (asSentence && !transcription.formattedString.empty()) transcription.formattedString += '.';
  return transcription;
}

PocketSphinxRecognizer::PocketSphinxRecognizer(PocketSphinxModel model) : model_(std::move(model)) {
  if (isLoadable(model_)) loader_ = PocketSphinxModelLoader::start(model_);
}

bool PocketSphinxRecognizer::isAvailable() { return loader_ && isLoadable(model_); }

std::unique_ptr<RecognitionTask> PocketSphinxRecognizer::recognitionTask(
    RecognitionRequest& request, RecognitionResultHandler handler) {
  auto* ours = dynamic_cast<QueuedRecognitionRequest*>(&request);
  if (!ours || !loader_) {
    return failingTask(
        std::move(handler),
        ours ? makeError(kPocketSphinxErrorDomain, kPocketSphinxModelNotLoaded,
                         "the model " + model_.acousticModel + " is not installed completely")
             : makeError(kPocketSphinxErrorDomain, kPocketSphinxForeignRequest,
                         "the request was not made by this recognizer's platform"));
  }
  auto control = std::make_shared<TaskControl>(std::move(handler));
  auto recognition = std::make_shared<Recognition>(loader_, ours->state(), control);
  // Detached: a process that exits mid-recognition must not wait for it.
  std::thread([recognition] { recognition->run(); }).detach();
  return std::make_unique<QueuedRecognitionTask>(control, ours->state());
}

}  // namespace tarnwick::speech::platform
