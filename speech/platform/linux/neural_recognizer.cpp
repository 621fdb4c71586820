#include "platform/linux/neural_recognizer.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/dictation_stream.h"
#include "platform/linux/onnxruntime_speech_model.h"
#include "platform/linux/opencc_chinese_forms.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/queued_request.h"
#include "platform/linux/samplerate_audio_converter.h"

namespace tarnwick::speech::platform {

namespace {

// The runtime's threads inside one pass: two cut a pass's time nearly in
// half; more win little on utterances this short and cost processor time.
constexpr unsigned kMostPassThreads = 2;

// Writes one line to standard error in one piece.
void sayOnStandardError(const std::string& line) {
  const std::string whole = line + "\n";
  size_t written = 0;
  while (written < whole.size()) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + written, whole.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

// The model's text in the forms the locale writes.
class LocaleTranscriber : public Transcriber {
 public:
  LocaleTranscriber(Transcriber& model, ChineseForms forms) : model_(model), forms_(forms) {}
  Transcript transcribe(const std::vector<float>& audio) override {
    Transcript transcript = model_.transcribe(audio);
    transcript.text = inChineseForms(transcript.text, forms_);
    return transcript;
  }

 private:
  Transcriber& model_;
  ChineseForms forms_;
};

}  // namespace

unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Loads one model on a detached thread and hands it to the tasks that need
// it, one task at a time.
class NeuralModelLoader {
 public:
  static std::shared_ptr<NeuralModelLoader> start(InstalledModel model, std::string language) {
    auto loader = std::make_shared<NeuralModelLoader>();
    loader->repository_ = model.model.repository;
    const unsigned threads = std::min(kMostPassThreads, usableCores());
    // Detached: the process may exit while loading, and nothing waits for it.
    std::thread([loader, model = std::move(model), language = std::move(language), threads] {
      ModelLoadFailure failure;
      std::unique_ptr<OnnxRuntimeSpeechModel> loaded;
      try {
        loaded = OnnxRuntimeSpeechModel::load(model, language, threads, &failure);
      } catch (const std::exception&) {
        // Memory, or a thread to read a digest on, ran out while loading.
        failure = ModelLoadFailure{.file = model.snapshot / model.model.decoderFile,
                                   .what = "could not be loaded: out of memory",
                                   .outOfMemory = true};
      }
      std::lock_guard lock(loader->mutex_);
      loader->model_ = std::move(loaded);
      loader->failure_ = std::move(failure);
      loader->loaded_ = true;
      loader->done_.notify_all();
    }).detach();
    return loader;
  }

  // Waits until loading is over, looking at `givenUp` now and then; null
  // when the model failed to load (see failure()) or `givenUp` turned true.
  template <typename GivenUp>
  OnnxRuntimeSpeechModel* waitForModel(GivenUp givenUp) {
    std::unique_lock lock(mutex_);
    while (!loaded_) {
      if (givenUp()) return nullptr;
      done_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return model_.get();
  }

  // Why loading failed, once waitForModel() has returned null for it.
  const ModelLoadFailure& failure() const { return failure_; }
  const std::string& repository() const { return repository_; }
  std::mutex& useLock() { return useLock_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool loaded_ = false;
  std::unique_ptr<OnnxRuntimeSpeechModel> model_;
  ModelLoadFailure failure_;
  std::string repository_;
  std::mutex useLock_;
};

namespace {

// The body of a task's thread: converts the request's audio and streams it
// through the model.
class Recognition {
 public:
  Recognition(std::shared_ptr<NeuralModelLoader> loader,
              std::shared_ptr<QueuedRequestState> request, std::shared_ptr<TaskControl> control,
              ChineseForms forms)
      : loader_(std::move(loader)),
        request_(std::move(request)),
        control_(std::move(control)),
        forms_(forms) {}

  void run() {
    try {
      recognize();
    } catch (const std::bad_alloc&) {
      // Memory ran out on this thread (the model's own passes report it as
      // their failure): the run ends with an error rather than an abort.
      failDecoding("out of memory");
    }
  }

 private:
  void recognize() {
    OnnxRuntimeSpeechModel* model = loader_->waitForModel([this] { return cancelled(); });
    if (cancelled()) return;
    if (!model) return failLoading();
    std::lock_guard use(loader_->useLock());
    LocaleTranscriber transcriber(*model, forms_);
    DictationStream::Settings settings;
    settings.reportsPartialResults = request_->reportsPartialResults.load();
    settings.addsPunctuation = request_->addsPunctuation.load();
    DictationStream stream(transcriber, settings, [this](RecognitionResult result) {
      control_->deliver(std::move(result), std::nullopt);
    });
    while (!cancelled()) {
      const uint32_t seen = request_->changes.load(std::memory_order_acquire);
      const bool ended = request_->audioEnded.load(std::memory_order_acquire);
      // Everything appended before the end of audio is visible once it is seen.
      std::vector<PendingAudio::Buffer> buffers = request_->audio.takeAll();
      for (size_t i = 0; i < buffers.size(); ++i) {
        pcm_.clear();
        converter_.convert(*buffers[i], pcm_);
        const bool more = i + 1 < buffers.size() || ended;
        if (!feed(stream, more) || cancelled()) return;
      }
      if (ended) return finish(stream);
      if (buffers.empty()) request_->changes.wait(seen, std::memory_order_acquire);
    }
  }

  bool cancelled() const { return control_->cancelled.load(); }

  bool feed(DictationStream& stream, bool more) {
    samples_.resize(pcm_.size());
    for (size_t i = 0; i < pcm_.size(); ++i) samples_[i] = pcm_[i] / 32768.0f;
    if (stream.append(samples_.data(), samples_.size(), more)) return true;
    failDecoding(stream.failure());
    return false;
  }

  void finish(DictationStream& stream) {
    pcm_.clear();
    converter_.flush(pcm_);
    if (!feed(stream, true)) return;
    if (stream.finish()) return;
    if (!stream.failure().empty()) return failDecoding(stream.failure());
    control_->deliver(std::nullopt,
                      makeError(kNoSpeechErrorDomain, kNoSpeechErrorCode, "no speech detected"));
  }

  void failDecoding(const std::string& why) {
    control_->deliver(std::nullopt,
                      makeError(kNeuralSpeechErrorDomain, kNeuralSpeechDecodingFailed, why));
  }

  void failLoading() {
    const ModelLoadFailure& failure = loader_->failure();
    std::string line =
        "tarnwick-speech: the speech model file " + failure.file.string() + " " + failure.what;
    line += failure.outOfMemory
                ? "; the model needs more memory than the process may take"
                : "; fetch the model again with: " + fetchCommandFor(loader_->repository());
    sayOnStandardError(line);
    control_->deliver(std::nullopt, makeError(kServiceErrorDomain, kServiceNotAllowedCode, line));
  }

  std::shared_ptr<NeuralModelLoader> loader_;
  std::shared_ptr<QueuedRequestState> request_;
  std::shared_ptr<TaskControl> control_;
  ChineseForms forms_;
  SampleRateConverter converter_;
  std::vector<int16_t> pcm_;
  std::vector<float> samples_;
};

}  // namespace

NeuralRecognizer::NeuralRecognizer(InstalledModel model, std::string language,
                                   std::string localeIdentifier)
    : model_(std::move(model)),
      language_(std::move(language)),
      localeIdentifier_(std::move(localeIdentifier)) {}

std::unique_ptr<RecognitionTask> NeuralRecognizer::recognitionTask(
    RecognitionRequest& request, RecognitionResultHandler handler) {
  auto control = std::make_shared<TaskControl>(std::move(handler));
  auto* ours = dynamic_cast<QueuedRecognitionRequest*>(&request);
  if (!ours) {
    const RecognitionError error =
        makeError(kNeuralSpeechErrorDomain, kNeuralSpeechForeignRequest,
                  "the request was not made by this recognizer's platform");
    // Answers come on a thread other than the caller's, as for any task.
    std::thread([control, error] { control->deliver(std::nullopt, error); }).detach();
    return std::make_unique<QueuedRecognitionTask>(control, nullptr);
  }
  // The model loads once capture runs (the task is made right after): the
  // sound server's client has what it needs by then, where a model that
  // takes the last of the memory would leave its libraries none.
  if (!loader_) loader_ = NeuralModelLoader::start(model_, language_);
  auto recognition = std::make_shared<Recognition>(loader_, ours->state(), control,
                                                   chineseFormsOf(localeIdentifier_));
  // Detached: a process that exits mid-recognition must not wait for it.
  std::thread([recognition] { recognition->run(); }).detach();
  return std::make_unique<QueuedRecognitionTask>(control, ours->state());
}

}  // namespace tarnwick::speech::platform
