#include "platform/linux/onnxruntime_speech_model.h"

#include <onnxruntime_cxx_api.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/linux/log_mel_features.h"
#include "platform/linux/openssl_file_digest.h"
#include "platform/linux/token_text.h"

namespace tarnwick::speech::platform {

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 16000;
// Whisper's window: 30 seconds of 10-ms frames.
constexpr size_t kWhisperFrames = 3000;
// Tokens a pass may write per second of audio at most, and a few more: a
// model caught in a loop stops there.
constexpr double kMostTokensPerSecond = 8;
constexpr size_t kMostTokensAtAll = 224;
// A pass whose tokens the model believed less than this on average (the
// mean log-probability) read noise, not speech.
constexpr double kLeastMeanLogProbability = -1.0;
// Whisper's own no-speech test: its no-speech token this likely at the start.
constexpr double kNoSpeechProbability = 0.6;

void discardRuntimeMessage(void*, OrtLoggingLevel, const char*, const char*, const char*,
                           const char*) {}

// Made once for the process and never destroyed: a model may still be
// loading, or a pass running, on another thread while the process exits.
Ort::Env& runtime() {
  static auto* environment =
      new Ort::Env(ORT_LOGGING_LEVEL_FATAL, "tarnwick-speech", discardRuntimeMessage, nullptr);
  return *environment;
}

bool isDigest(const std::string& name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return std::isxdigit(c) && !std::isupper(c);
         });
}

// Empty when the file is sound; else what is wrong with it. The hub's cache
// keeps each large file as a blob named by its SHA-256, and the snapshot
// links to it: that name is the digest the file must have.
std::string damageOf(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(file, error)) return "is missing";
  if (!fs::is_regular_file(file, error)) return "is not a file";
  if (!fs::is_symlink(fs::symlink_status(file, error))) return "";
  const std::string blob = fs::read_symlink(file, error).filename().string();
  if (!isDigest(blob)) return "";
  const std::optional<std::string> digest = sha256OfFile(file);
  if (!digest) return "cannot be read";
  if (*digest != blob) return "is damaged (its SHA-256 is not the one the hub gave)";
  return "";
}

std::optional<std::string> contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

struct CacheInput {
  std::string name;
  size_t output = 0;  // the index of the decoder output that feeds it on the next step
  bool encoder = false;
};

}  // namespace

struct OnnxRuntimeSpeechModel::Parts {
  ModelFamily family = ModelFamily::kMoonshine;
  Ort::Session encoder{nullptr};
  Ort::Session decoder{nullptr};
  std::optional<TokenText> tokens;
  LogMelFeatures spectrogram;
  std::vector<int64_t> prompt;
  int64_t endOfText = 0;
  int64_t noSpeech = -1;
  int64_t firstSpecial = -1;  // Whisper: ids from here on are no text (timestamps, tags)
  std::string encoderInput;
  std::vector<CacheInput> cache;
  int64_t heads = 0;
  int64_t headSize = 0;
  std::vector<std::string> outputNames;
  // The decoder's input and output names in the order each step passes
  // them, pointing into `cache` and `outputNames`.
  std::vector<const char*> stepInputs;
  std::vector<const char*> stepOutputs;
};

namespace {

ModelLoadFailure failureOf(const fs::path& file, std::string what) {
  return ModelLoadFailure{.file = file, .what = std::move(what)};
}

// What loading a model takes at its peak besides the process itself: its
// weights twice (read, then laid out), the tokenizer's JSON as a document
// (some 25 times its text) and the runtime's first buffers.
std::uintmax_t memoryToLoad(const fs::path& encoder, const fs::path& decoder,
                            const fs::path& tokenizer) {
  constexpr std::uintmax_t kRuntimeBuffers = std::uintmax_t{96} << 20;
  std::error_code error;
  const std::uintmax_t weights = fs::file_size(encoder, error) + fs::file_size(decoder, error);
  return 2 * weights + 25 * fs::file_size(tokenizer, error) + kRuntimeBuffers;
}

// Whether `bytes` of memory can be had now. Under a limit too tight for a
// model the load is refused before it starts: the load would take the last
// of the memory, and the parts that cannot fail gracefully (the sound
// server's client, a JSON document's destructor) would then find none.
bool roomFor(std::uintmax_t bytes) {
  void* probe = std::malloc(static_cast<size_t>(bytes));
  // Keeps the compiler from taking the allocation away with the free.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
  return probe != nullptr;
}

Ort::Session sessionOf(const fs::path& file, unsigned threads) {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(static_cast<int>(threads));
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
  // Threads sleep between operators instead of spinning: a pass is short and
  // the helper waits most of the time.
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  // Weights are not packed again for this processor: packing keeps a second
  // copy of each (the merged decoder's two branches each get their own),
  // some 160 MB for a base model, for passes a tenth quicker.
  options.AddConfigEntry("session.disable_prepacking", "1");
  return Ort::Session(runtime(), file.c_str(), options);
}

// Reads the decoder's cache inputs and their shape (batch, heads, length, size).
bool readCacheLayout(OnnxRuntimeSpeechModel::Parts& parts) {
  Ort::AllocatorWithDefaultOptions allocator;
  for (size_t i = 0; i < parts.decoder.GetOutputCount(); ++i) {
    parts.outputNames.push_back(parts.decoder.GetOutputNameAllocated(i, allocator).get());
  }
  for (size_t i = 0; i < parts.decoder.GetInputCount(); ++i) {
    const std::string name = parts.decoder.GetInputNameAllocated(i, allocator).get();
    if (name.rfind("past_key_values.", 0) != 0) continue;
    const std::vector<int64_t> shape =
        parts.decoder.GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape();
    if (shape.size() != 4 || shape[1] <= 0 || shape[3] <= 0) return false;
    parts.heads = shape[1];
    parts.headSize = shape[3];
    const std::string output = "present." + name.substr(std::string("past_key_values.").size());
    const auto found = std::find(parts.outputNames.begin(), parts.outputNames.end(), output);
    if (found == parts.outputNames.end()) return false;
    parts.cache.push_back(
        CacheInput{.name = name,
                   .output = static_cast<size_t>(found - parts.outputNames.begin()),
                   .encoder = name.find(".encoder.") != std::string::npos});
  }
  parts.stepInputs = {"input_ids", "encoder_hidden_states", "use_cache_branch"};
  for (const CacheInput& cache : parts.cache) parts.stepInputs.push_back(cache.name.c_str());
  for (const std::string& name : parts.outputNames) parts.stepOutputs.push_back(name.c_str());
  return !parts.cache.empty() && !parts.outputNames.empty() && parts.outputNames[0] == "logits";
}

bool readPrompt(OnnxRuntimeSpeechModel::Parts& parts, const std::string& language) {
  const TokenText& tokens = *parts.tokens;
  if (parts.family == ModelFamily::kMoonshine) {
    // Moonshine starts from its <s> and ends at </s>.
    const std::optional<int64_t> start = tokens.idOf("<s>");
    const std::optional<int64_t> end = tokens.idOf("</s>");
    if (!start || !end) return false;
    parts.prompt = {*start};
    parts.endOfText = *end;
    return true;
  }
  const std::optional<int64_t> start = tokens.idOf("<|startoftranscript|>");
  const std::optional<int64_t> tongue = tokens.idOf("<|" + language + "|>");
  const std::optional<int64_t> transcribe = tokens.idOf("<|transcribe|>");
  const std::optional<int64_t> noTimestamps = tokens.idOf("<|notimestamps|>");
  const std::optional<int64_t> end = tokens.idOf("<|endoftext|>");
  if (!start || !transcribe || !noTimestamps || !end) return false;
  parts.prompt = {*start};
  // An English-only Whisper has no language tokens, and needs none.
  if (tongue) parts.prompt.push_back(*tongue);
  parts.prompt.push_back(*transcribe);
  parts.prompt.push_back(*noTimestamps);
  parts.endOfText = *end;
  parts.firstSpecial = *end;
  std::optional<int64_t> noSpeech = tokens.idOf("<|nospeech|>");
  if (!noSpeech) noSpeech = tokens.idOf("<|nocaptions|>");
  parts.noSpeech = noSpeech.value_or(-1);
  return true;
}

}  // namespace

std::unique_ptr<OnnxRuntimeSpeechModel> OnnxRuntimeSpeechModel::load(
    const InstalledModel& installed, const std::string& language, unsigned threads,
    ModelLoadFailure* failure) {
  const auto fail = [failure](ModelLoadFailure why) -> std::unique_ptr<OnnxRuntimeSpeechModel> {
    if (failure) *failure = std::move(why);
    return nullptr;
  };
  const fs::path folder = installed.snapshot;
  for (const std::string& name : modelFiles(installed.model)) {
    std::error_code error;
    if (!fs::exists(folder / name, error)) return fail(failureOf(folder / name, "is missing"));
  }
  const fs::path encoderFile = folder / installed.model.encoderFile;
  const fs::path decoderFile = folder / installed.model.decoderFile;
  const fs::path tokenizerFile = folder / "tokenizer.json";
  if (!roomFor(memoryToLoad(encoderFile, decoderFile, tokenizerFile))) {
    return fail(ModelLoadFailure{
        .file = decoderFile, .what = "could not be loaded: out of memory", .outOfMemory = true});
  }
  // The digests are read while the runtime loads: the two take about as long.
  std::future<std::string> encoderDamage = std::async(std::launch::async, damageOf, encoderFile);
  std::future<std::string> decoderDamage = std::async(std::launch::async, damageOf, decoderFile);
  const auto waitForDigests = [&]() -> std::optional<ModelLoadFailure> {
    if (std::string what = encoderDamage.get(); !what.empty()) return failureOf(encoderFile, what);
    if (std::string what = decoderDamage.get(); !what.empty()) return failureOf(decoderFile, what);
    return std::nullopt;
  };

  auto parts = std::make_unique<Parts>();
  parts->family = installed.model.family;
  const std::optional<std::string> tokenizerText = contentsOf(tokenizerFile);
  std::string why;
  if (tokenizerText) parts->tokens = TokenText::fromTokenizerJson(*tokenizerText, &why);
  if (!parts->tokens) {
    waitForDigests();
    return fail(
        failureOf(tokenizerFile, tokenizerText ? "is damaged (" + why + ")" : "cannot be read"));
  }
  const fs::path configFile = folder / "config.json";
  const nlohmann::json config =
      nlohmann::json::parse(contentsOf(configFile).value_or(""), nullptr, false);
  const std::string expected = parts->family == ModelFamily::kWhisper ? "whisper" : "moonshine";
  if (!config.is_object() || config.value("model_type", "") != expected) {
    waitForDigests();
    return fail(
        failureOf(configFile, "is damaged (it does not describe a " + expected + " model)"));
  }
  if (!readPrompt(*parts, language)) {
    waitForDigests();
    return fail(failureOf(tokenizerFile, "lacks the model's special tokens"));
  }

  fs::path loading = encoderFile;
  try {
    parts->encoder = sessionOf(encoderFile, threads);
    loading = decoderFile;
    parts->decoder = sessionOf(decoderFile, threads);
  } catch (const Ort::Exception& e) {
    if (std::optional<ModelLoadFailure> damage = waitForDigests()) return fail(*damage);
    const std::string message = e.what();
    if (message.find("alloc") != std::string::npos) {
      return fail(ModelLoadFailure{
          .file = loading, .what = "could not be loaded: out of memory", .outOfMemory = true});
    }
    return fail(
        failureOf(loading, "could not be loaded (damaged, or not a model ONNX Runtime reads)"));
  } catch (const std::bad_alloc&) {
    waitForDigests();
    return fail(ModelLoadFailure{
        .file = loading, .what = "could not be loaded: out of memory", .outOfMemory = true});
  }
  if (std::optional<ModelLoadFailure> damage = waitForDigests()) return fail(*damage);
  Ort::AllocatorWithDefaultOptions allocator;
  if (parts->encoder.GetInputCount() != 1 || !readCacheLayout(*parts)) {
    return fail(failureOf(decoderFile, "is not the decoder this helper reads"));
  }
  parts->encoderInput = parts->encoder.GetInputNameAllocated(0, allocator).get();
  return std::unique_ptr<OnnxRuntimeSpeechModel>(new OnnxRuntimeSpeechModel(std::move(parts)));
}

OnnxRuntimeSpeechModel::OnnxRuntimeSpeechModel(std::unique_ptr<Parts> parts)
    : parts_(std::move(parts)) {}

OnnxRuntimeSpeechModel::~OnnxRuntimeSpeechModel() = default;

namespace {

// A view of `value`'s data, for passing an output on as the next step's input.
Ort::Value viewOf(Ort::Value& value) {
  const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
  Ort::TensorTypeAndShapeInfo info = value.GetTensorTypeAndShapeInfo();
  const std::vector<int64_t> shape = info.GetShape();
  return Ort::Value::CreateTensor<float>(memory, value.GetTensorMutableData<float>(),
                                         info.GetElementCount(), shape.data(), shape.size());
}

// Log-probabilities of the last row of `logits` ([1, steps, vocabulary]).
std::vector<float> lastRowOf(Ort::Value& logits) {
  const std::vector<int64_t> shape = logits.GetTensorTypeAndShapeInfo().GetShape();
  const size_t vocabulary = static_cast<size_t>(shape.back());
  const size_t steps = static_cast<size_t>(shape[1]);
  const float* row = logits.GetTensorData<float>() + (steps - 1) * vocabulary;
  return std::vector<float>(row, row + vocabulary);
}

double logSumExp(const std::vector<float>& row) {
  const float top = *std::max_element(row.begin(), row.end());
  double sum = 0;
  for (float value : row) sum += std::exp(double(value - top));
  return top + std::log(sum);
}

// Whether the last tokens repeat one short stretch over and over: a decoder
// caught in a loop. `tokens` is cut back to the stretch's first occurrence.
bool cutLoop(std::vector<int64_t>& tokens) {
  for (size_t period = 1; period <= 8; ++period) {
    const size_t repeats = period == 1 ? 6 : period < 4 ? 4 : 3;
    if (tokens.size() < period * repeats) continue;
    const size_t from = tokens.size() - period * repeats;
    bool periodic = true;
    for (size_t i = from + period; i < tokens.size() && periodic; ++i) {
      periodic = tokens[i] == tokens[i - period];
    }
    if (periodic) {
      tokens.resize(from + period);
      return true;
    }
  }
  return false;
}

}  // namespace

Transcript OnnxRuntimeSpeechModel::transcribe(const std::vector<float>& audio) {
  Parts& parts = *parts_;
  try {
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
    std::vector<float> input;
    std::vector<int64_t> inputShape;
    if (parts.family == ModelFamily::kWhisper) {
      input = parts.spectrogram.of(audio, kWhisperFrames);
      inputShape = {1, static_cast<int64_t>(LogMelFeatures::kBands),
                    static_cast<int64_t>(kWhisperFrames)};
    } else {
      input = audio;
      inputShape = {1, static_cast<int64_t>(input.size())};
    }
    Ort::Value encoderInput = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(),
                                                              inputShape.data(), inputShape.size());
    const char* encoderInputName = parts.encoderInput.c_str();
    const char* hiddenName = "last_hidden_state";
    std::vector<Ort::Value> encoded = parts.encoder.Run(Ort::RunOptions{nullptr}, &encoderInputName,
                                                        &encoderInput, 1, &hiddenName, 1);
    Ort::Value& hidden = encoded[0];

    const double seconds = double(audio.size()) / kRate;
    const size_t mostTokens =
        std::min(kMostTokensAtAll, static_cast<size_t>(seconds * kMostTokensPerSecond) + 8);
    std::vector<int64_t> written;
    std::vector<int64_t> feed = parts.prompt;
    std::vector<Ort::Value> previous;      // the last step's outputs
    std::vector<Ort::Value> encoderCache;  // the first step's encoder cache, by cache index
    float emptyCache = 0;
    double logProbability = 0;
    size_t steps = 0;
    double noSpeech = 0;
    for (; written.size() < mostTokens; ++steps) {
      const bool first = steps == 0;
      std::vector<Ort::Value> inputs;
      const std::vector<int64_t> idsShape = {1, static_cast<int64_t>(feed.size())};
      inputs.push_back(Ort::Value::CreateTensor<int64_t>(memory, feed.data(), feed.size(),
                                                         idsShape.data(), idsShape.size()));
      inputs.push_back(viewOf(hidden));
      bool useCache = !first;
      const int64_t flagShape[] = {1};
      inputs.push_back(Ort::Value::CreateTensor<bool>(memory, &useCache, 1, flagShape, 1));
      for (size_t c = 0; c < parts.cache.size(); ++c) {
        if (first) {
          const int64_t shape[] = {1, parts.heads, 0, parts.headSize};
          inputs.push_back(Ort::Value::CreateTensor<float>(memory, &emptyCache, 0, shape, 4));
        } else if (parts.cache[c].encoder) {
          inputs.push_back(viewOf(encoderCache[c]));
        } else {
          inputs.push_back(viewOf(previous[parts.cache[c].output]));
        }
      }
      std::vector<Ort::Value> outputs =
          parts.decoder.Run(Ort::RunOptions{nullptr}, parts.stepInputs.data(), inputs.data(),
                            inputs.size(), parts.stepOutputs.data(), parts.stepOutputs.size());
      if (first) {
        for (size_t c = 0; c < parts.cache.size(); ++c) {
          encoderCache.push_back(parts.cache[c].encoder ? std::move(outputs[parts.cache[c].output])
                                                        : Ort::Value{nullptr});
        }
        if (parts.noSpeech >= 0) {
          // The no-speech token's probability right after the start token.
          const std::vector<int64_t> shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
          const size_t vocabulary = static_cast<size_t>(shape.back());
          const float* row = outputs[0].GetTensorData<float>();
          const std::vector<float> start(row, row + vocabulary);
          noSpeech = std::exp(double(start[parts.noSpeech]) - logSumExp(start));
        }
      }
      std::vector<float> row = lastRowOf(outputs[0]);
      if (parts.firstSpecial >= 0) {
        for (size_t id = static_cast<size_t>(parts.firstSpecial) + 1; id < row.size(); ++id) {
          row[id] = -INFINITY;
        }
        if (first) row[static_cast<size_t>(parts.endOfText)] = -INFINITY;
      }
      const auto best =
          static_cast<int64_t>(std::max_element(row.begin(), row.end()) - row.begin());
      logProbability += double(row[best]) - logSumExp(row);
      previous = std::move(outputs);
      if (best == parts.endOfText) break;
      written.push_back(best);
      if (cutLoop(written)) break;
      feed = {best};
    }
    const double meanLogProbability = logProbability / double(std::max<size_t>(steps + 1, 1));
    Transcript transcript;
    if (meanLogProbability < kLeastMeanLogProbability ||
        (noSpeech > kNoSpeechProbability && meanLogProbability < -0.5)) {
      return transcript;
    }
    transcript.text = parts.tokens->textOf(written);
    while (!transcript.text.empty() && transcript.text.back() == ' ') transcript.text.pop_back();
    return transcript;
  } catch (const Ort::Exception& e) {
    return Transcript{.ok = false, .text = "", .failure = e.what()};
  } catch (const std::bad_alloc&) {
    return Transcript{.ok = false, .text = "", .failure = "out of memory"};
  }
}

void prepareOnnxRuntime() {
  // A helper that hosts start for their users collects nothing and writes
  // nowhere; the switch counts only before the runtime's first use, which
  // is the first load (the runtime's environment is made then, on the
  // loading thread, so that a run that loads no model pays nothing for it).
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
}

}  // namespace tarnwick::speech::platform
