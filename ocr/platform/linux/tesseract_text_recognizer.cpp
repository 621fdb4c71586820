// Text recognition on Tesseract 5 with its LSTM engine: one observation per
// text line, with the line's confidence.
#include <malloc.h>
#include <omp.h>
#include <sys/mman.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/leptonica_image.h"
#include "platform/linux/page_polarity.h"
#include "platform/linux/quiet_standard_error.h"
#include "platform/linux/tesseract_text_recognizer.h"
#include "platform/linux/text_runs.h"
#include "platform/text_recognition.h"

namespace tarnwick::ocr {
namespace {

// Where Debian's tesseract-ocr-* packages install the models. Fixed at build
// time: the helper reads no environment (TESSDATA_PREFIX included).
constexpr const char* kModelDirectory = TARNWICK_TESSDATA_DIR;

// Tesseract's LSTM runs its gates in OpenMP regions with a fixed num_threads
// clause, which omp_set_num_threads cannot lower; allowing no active
// parallel level makes every region run on the calling thread. Measured on
// the samples (15 cores): the same wall time within noise (0.59-0.79 s
// either way) at half the CPU time (0.49-0.67 s user against 0.89-1.51 s),
// and no threads competing when a host runs several helpers at once.
void runEngineSerially() { omp_set_max_active_levels(0); }

// Loading the three models allocates about 130 MB that is written once, and
// the kernel hands it out a 4 KB page at a time: about 35,000 page faults per
// run, some 15% of the wall time. Backed by 2 MB pages it takes about 1,500.
// The kernel uses them only for memory marked with madvise (Debian's default
// transparent huge page mode), and glibc marks its heap only when told so
// through the environment, which the helper does not read; so the heap is
// grown once, by a reserve that covers the models and recognition, and that
// range is marked. Measured on the samples (15 cores, THP "madvise"): engine
// start-up 370 -> 290 ms, the whole run about 0.60 -> 0.51 s, peak RSS +3 MB,
// recognized text unchanged. Where the allocator is not glibc's (sanitizer
// builds) or the kernel has no huge pages, this changes nothing; where no
// 2 MB page is free, the kernel falls back to 4 KB pages.
void backEngineMemoryWithHugePages() {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  constexpr int kReserve = 256 << 20;
  // glibc's upper limit: blocks up to this size come from the heap instead
  // of mappings of their own, which would be faulted in a page at a time.
  constexpr int kLargestHeapBlock = 32 << 20;
  constexpr std::size_t kProbe = 16 << 20;  // more than the heap has free yet
  // Every growth of the heap adds the reserve, and freed memory stays in the
  // heap: returning it would only unmark it and have it faulted in again.
  // Engines load on threads of their own; one arena keeps them all in the
  // marked heap.
  if (mallopt(M_ARENA_MAX, 1) != 1 || mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1 ||
      mallopt(M_TOP_PAD, kReserve) != 1 || mallopt(M_TRIM_THRESHOLD, 2 * kReserve) != 1) {
    return;
  }
  // Allocating the probe grows the heap by the probe and the reserve; it is
  // never used, and volatile keeps the compiler from leaving the pair out.
  void* volatile probe = std::malloc(kProbe);
  const auto begin = (reinterpret_cast<std::uintptr_t>(probe) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
  std::free(probe);
  // Only a range that is this growth of the heap, nothing else, is marked.
  if (probe == nullptr || begin >= end || end - begin > kProbe + kReserve + kHugePage) return;
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Screenshots carry no usable resolution; telling the engine one spares it
// estimating (and warning about) it.
constexpr int kSourceResolution = 96;

// Tesseract keeps coordinates in 16-bit integers and refuses larger images.
constexpr std::size_t kMaxEngineSide = 32767;

struct LanguageModel {
  const char* tag;
  const char* model;
};

constexpr LanguageModel kLanguageModels[] = {
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
    {"en-US", "eng"},
};

std::optional<std::string> modelFor(const std::string& tag) {
  for (const LanguageModel& entry : kLanguageModels) {
    if (tag == entry.tag) return entry.model;
  }
  return std::nullopt;
}

#ifdef TARNWICK_OCR_EXPERIMENTS
double knob(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atof(value) : fallback;
}
#else
double knob(const char*, double fallback) { return fallback; }
#endif

struct OwnedPix {
  explicit OwnedPix(PIX* p) : pix(p) {}
  ~OwnedPix() { pixDestroy(&pix); }
  OwnedPix(const OwnedPix&) = delete;
  OwnedPix& operator=(const OwnedPix&) = delete;
  PIX* pix;
};

NormalizedRect normalizedLowerLeft(const PixelBox& box, double width, double height) {
  return NormalizedRect{box.left / width, (height - box.bottom) / height, box.width() / width,
                        box.height() / height};
}

// The runs of text on the page: each line the layout finds, split at gaps
// far wider than a word space.
std::vector<PixelBox> textRuns(tesseract::TessBaseAPI& api) {
  std::vector<PixelBox> runs;
  std::unique_ptr<tesseract::PageIterator> word(api.AnalyseLayout());
  if (!word) return runs;
  std::vector<PixelBox> lineWords;
  PixelBox line;
  const auto endLine = [&] {
    if (lineWords.empty()) return;
    for (const PixelBox& run : splitAtWideGaps(lineWords, line.height())) runs.push_back(run);
    lineWords.clear();
  };
  do {
    if (word->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      endLine();
      word->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
    }
    PixelBox box;
    if (word->BoundingBox(tesseract::RIL_WORD, &box.left, &box.top, &box.right, &box.bottom)) {
      lineWords.push_back(box);
    }
  } while (word->Next(tesseract::RIL_WORD));
  endLine();
  return runs;
}

struct RunReading {
  std::string text;
  float confidence = 0;
};

// How much a run is scaled before it is read: the engine reads lines best
// at about this height in pixels.
double scaleFor(int runHeight) {
  const double target = knob("TW_TARGET", 0);
  if (target <= 0 || runHeight <= 0) return 1.0;
  return std::clamp(target / runHeight, knob("TW_MINSCALE", 1.0), knob("TW_MAXSCALE", 3.0));
}

// Darker than this is ink on the prepared page.
constexpr l_int32 kInkGrey = 128;

InkProfile inkProfileOf(PIX* run) {
  InkProfile profile;
  const l_int32 width = pixGetWidth(run), height = pixGetHeight(run);
  profile.inkColumns.assign(width, false);
  int top = height, bottom = -1;
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* row = pixGetData(run) + y * pixGetWpl(run);
    bool rowHasInk = false;
    for (l_int32 x = 0; x < width; ++x) {
      if (GET_DATA_BYTE(row, x) < kInkGrey) {
        profile.inkColumns[x] = true;
        rowHasInk = true;
      }
    }
    if (rowHasInk) {
      top = std::min(top, y);
      bottom = y;
    }
  }
  profile.inkHeight = std::max(0, bottom - top + 1);
  return profile;
}

// Reads one run on its own: the run cut out of the page, scaled to the
// height the engine reads best, framed in white.
std::optional<RunReading> readRun(tesseract::TessBaseAPI& api, PIX* page, const PixelBox& run) {
  const int margin = static_cast<int>(knob("TW_CROPPAD", 2));
  BOX* clip = boxCreate(run.left - margin, run.top - margin, run.width() + 2 * margin,
                        run.height() + 2 * margin);
  OwnedPix crop(pixClipRectangle(page, clip, nullptr));
  boxDestroy(&clip);
  if (crop.pix == nullptr) return std::nullopt;
  const double scale = scaleFor(run.height());
  OwnedPix scaled(scale == 1.0 ? pixClone(crop.pix)
                               : pixScale(crop.pix, static_cast<l_float32>(scale),
                                          static_cast<l_float32>(scale)));
  if (scaled.pix == nullptr) return std::nullopt;
  const int border = std::max(8, static_cast<int>(run.height() * scale * knob("TW_BORDER", 0.5)));
  OwnedPix framed(pixAddBorderGeneral(scaled.pix, border, border, border, border, 255));
  if (framed.pix == nullptr) return std::nullopt;
  api.SetImage(framed.pix);
  api.SetSourceResolution(kSourceResolution);
  if (api.Recognize(nullptr) != 0) return std::nullopt;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return std::nullopt;
  std::vector<ReadWord> words;
  float confidenceSum = 0;
  std::size_t characters = 0;
  do {
    if (it->Empty(tesseract::RIL_WORD)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    ReadWord word;
    if (!text || !it->BoundingBox(tesseract::RIL_WORD, &word.box.left, &word.box.top,
                                  &word.box.right, &word.box.bottom)) {
      continue;
    }
    word.text = text.get();
    const std::size_t length = std::max<std::size_t>(1, word.text.size());
    confidenceSum += it->Confidence(tesseract::RIL_WORD) * static_cast<float>(length);
    characters += length;
    words.push_back(std::move(word));
  } while (it->Next(tesseract::RIL_WORD));
  if (words.empty()) return std::nullopt;
  return RunReading{
      joinedText(words, inkProfileOf(framed.pix)),
      std::clamp(confidenceSum / static_cast<float>(characters) / 100.0f, 0.0f, 1.0f)};
}

struct ReadRun {
  PixelBox box;
  RunReading reading;
};

std::vector<ReadRun> readRuns(tesseract::TessBaseAPI& api, PIX* page,
                              const std::vector<PixelBox>& runs) {
  std::vector<ReadRun> read;
  api.SetPageSegMode(
      static_cast<tesseract::PageSegMode>(knob("TW_RUNPSM", tesseract::PSM_SINGLE_LINE)));
  for (const PixelBox& run : runs) {
    if (auto reading = readRun(api, page, run)) read.push_back({run, std::move(*reading)});
  }
  return read;
}

// Sets up the process's heap before the first engine allocates.
void prepareEngineMemory() {
  static const bool prepared = [] {
    backEngineMemoryWithHugePages();
    return true;
  }();
  (void)prepared;
}

// An engine with `models` loaded, or null when they cannot be. Engines live
// until the process exits: freeing their models would only delay the exit
// (about 20 ms for the three languages).
tesseract::TessBaseAPI* loadedEngine(const std::string& models, bool languageCorrection) {
  static std::map<std::pair<std::string, bool>, tesseract::TessBaseAPI*> engines;
  tesseract::TessBaseAPI*& engine = engines[{models, languageCorrection}];
  if (engine != nullptr) return engine;
  prepareEngineMemory();
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  api->SetVariable("debug_file", "/dev/null");
  // Language correction is the engine's dictionaries; they can only be left
  // out when the models are loaded.
  const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values(2, languageCorrection ? "1" : "0");
  if (api->Init(kModelDirectory, models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                &values, false) != 0) {
    return nullptr;
  }
  engine = api.release();
  return engine;
}

enum class HanScript { none, simplified, traditional };

HanScript dominantScript(const HanScriptCounts& counts) {
  if (counts.simplifiedOnly > counts.traditionalOnly) return HanScript::simplified;
  if (counts.traditionalOnly > counts.simplifiedOnly) return HanScript::traditional;
  return HanScript::none;
}

// With both Chinese models loaded, the engine mixes them within a line
// (traditional lines come back with simplified characters and the reverse),
// since the first model wins wherever it reads a character well enough.
// Each line that mixes the scripts is read again with the one model of the
// script that dominates it (or the page, where the line is even).
void rereadMixedLinesInOneScript(std::vector<ReadRun>& read, PIX* page, bool languageCorrection) {
  HanScriptCounts pageCounts;
  std::vector<HanScriptCounts> lineCounts;
  for (const ReadRun& run : read) {
    lineCounts.push_back(hanScriptCounts(run.reading.text));
    pageCounts.simplifiedOnly += lineCounts.back().simplifiedOnly;
    pageCounts.traditionalOnly += lineCounts.back().traditionalOnly;
  }
  const HanScript pageScript = dominantScript(pageCounts);
  for (std::size_t i = 0; i < read.size(); ++i) {
    const HanScriptCounts& counts = lineCounts[i];
    HanScript script = dominantScript(counts);
    if (script == HanScript::none) script = pageScript;
    const bool mixed = (script == HanScript::traditional && counts.simplifiedOnly > 0) ||
                       (script == HanScript::simplified && counts.traditionalOnly > 0);
    if (!mixed) continue;
    tesseract::TessBaseAPI* engine =
        loadedEngine(script == HanScript::traditional ? "chi_tra" : "chi_sim", languageCorrection);
    if (engine == nullptr) return;
    engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (auto reading = readRun(*engine, page, read[i].box)) read[i].reading = std::move(*reading);
  }
}

std::vector<Observation> observationsOf(const std::vector<ReadRun>& read, PIX* page) {
  std::vector<Observation> observations;
  const double width = pixGetWidth(page), height = pixGetHeight(page);
  for (const ReadRun& run : read) {
    if (knob("TW_NOISE", 1) != 0 &&
        isPlainNoise(run.reading.text, run.box, run.reading.confidence)) {
      continue;
    }
    observations.push_back(Observation{ObservationKind::recognizedText,
                                       normalizedLowerLeft(run.box, width, height),
                                       {RecognizedText{run.reading.text, run.reading.confidence}}});
  }
  return observations;
}

std::vector<std::string> modelNames(const std::string& models) {
  std::vector<std::string> names;
  std::size_t begin = 0;
  while (begin <= models.size()) {
    const std::size_t end = std::min(models.find('+', begin), models.size());
    names.push_back(models.substr(begin, end - begin));
    begin = end + 1;
  }
  return names;
}

bool hasHan(const std::string& text) {
  const HanScriptCounts counts = hanScriptCounts(text);
  (void)counts;
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0xe3 && c <= 0xe9) return true;  // U+3000 to U+9FFF
  }
  return false;
}

// One engine per model, each loaded on its own thread.
std::vector<tesseract::TessBaseAPI*> enginesPerModel(const std::vector<std::string>& names,
                                                     bool languageCorrection) {
  prepareEngineMemory();
  std::vector<std::future<tesseract::TessBaseAPI*>> loading;
  for (const std::string& name : names) {
    loading.push_back(std::async(std::launch::async, [name, languageCorrection] {
      runEngineSerially();
      auto api = std::make_unique<tesseract::TessBaseAPI>();
      api->SetVariable("debug_file", "/dev/null");
      const std::vector<std::string> variables = {"load_system_dawg", "load_freq_dawg"};
      const std::vector<std::string> values(2, languageCorrection ? "1" : "0");
      if (api->Init(kModelDirectory, name.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &variables,
                    &values, false) != 0) {
        return static_cast<tesseract::TessBaseAPI*>(nullptr);
      }
      api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
      return api.release();
    }));
  }
  std::vector<tesseract::TessBaseAPI*> engines;
  for (auto& engine : loading) engines.push_back(engine.get());
  return engines;
}

// The best of the other models' readings of a run that the first model read
// as `first`: a Chinese reading against the other Chinese model, any other
// against the English one.
RunReading bestReading(RunReading first, const std::vector<std::string>& names,
                       const std::vector<tesseract::TessBaseAPI*>& engines, PIX* page,
                       const PixelBox& run) {
  const bool chinese = hasHan(first.text);
  RunReading best = std::move(first);
  for (std::size_t i = 1; i < names.size(); ++i) {
    const bool chineseModel = names[i].rfind("chi_", 0) == 0;
    if (chinese != chineseModel) continue;
    auto reading = readRun(*engines[i], page, run);
    if (!reading) continue;
    const double margin = chinese ? 0 : knob("TW_ENGMARGIN", 0.1);
    if (reading->confidence + margin > best.confidence) best = std::move(*reading);
  }
  return best;
}

// Reads every run with the first model on this thread while a second thread
// reads each finished run again with the other models.
std::vector<ReadRun> readRunsWithEachModel(const std::vector<std::string>& names,
                                           const std::vector<tesseract::TessBaseAPI*>& engines,
                                           PIX* page, const std::vector<PixelBox>& runs) {
  std::vector<std::optional<RunReading>> readings(runs.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::size_t> firstReadings;
  bool allRead = false;
  std::thread second;
  if (names.size() > 1) {
    second = std::thread([&] {
      runEngineSerially();
      for (;;) {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return allRead || !firstReadings.empty(); });
        if (firstReadings.empty()) return;
        const std::size_t i = firstReadings.front();
        firstReadings.pop_front();
        RunReading first = std::move(*readings[i]);
        lock.unlock();
        RunReading best = bestReading(std::move(first), names, engines, page, runs[i]);
        lock.lock();
        readings[i] = std::move(best);
      }
    });
  }
  engines[0]->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto reading = readRun(*engines[0], page, runs[i]);
    if (!reading) continue;
    std::lock_guard lock(mutex);
    readings[i] = std::move(reading);
    firstReadings.push_back(i);
    ready.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    allRead = true;
    ready.notify_one();
  }
  if (second.joinable()) second.join();
  std::vector<ReadRun> read;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (readings[i]) read.push_back({runs[i], std::move(*readings[i])});
  }
  return read;
}

// What one recognition gives: results, or the failure of the whole call
// (the engine could not start), or an error of the request itself.
struct Recognition {
  std::optional<std::vector<Observation>> results;
  std::optional<RecognitionError> performError;
  std::optional<RecognitionError> requestError;
};

Recognition couldNotStart(std::string description) {
  Recognition recognition;
  recognition.performError = RecognitionError{std::move(description)};
  return recognition;
}

Recognition requestFailed(std::string description) {
  Recognition recognition;
  recognition.requestError = RecognitionError{std::move(description)};
  return recognition;
}

Recognition recognized(std::vector<Observation> observations) {
  Recognition recognition;
  recognition.results = std::move(observations);
  return recognition;
}

Recognition recognizeWithEachModel(const std::string& models, bool languageCorrection,
                                   const Image& image) {
  const std::vector<std::string> names = modelNames(models);
  auto loading =
      std::async(std::launch::async, [&] { return enginesPerModel(names, languageCorrection); });
  OwnedPix page(darkTextOnWhite(image.native().pix));
  const std::vector<tesseract::TessBaseAPI*> engines = loading.get();
  if (std::find(engines.begin(), engines.end(), nullptr) != engines.end()) {
    return couldNotStart("The recognition models (" + models + ") could not be loaded");
  }
  if (page.pix == nullptr) {
    return requestFailed("The image could not be prepared for recognition");
  }
  tesseract::TessBaseAPI& layout = *engines[0];
  layout.SetPageSegMode(static_cast<tesseract::PageSegMode>(knob("TW_PSM", tesseract::PSM_AUTO)));
  layout.SetImage(page.pix);
  layout.SetSourceResolution(kSourceResolution);
  const std::vector<PixelBox> runs = textRuns(layout);
  return recognized(
      observationsOf(readRunsWithEachModel(names, engines, page.pix, runs), page.pix));
}

Recognition recognize(const std::string& models, bool languageCorrection, const Image& image) {
  if (image.width() > kMaxEngineSide || image.height() > kMaxEngineSide) {
    return requestFailed("The image is too large for text recognition (at most " +
                         std::to_string(kMaxEngineSide) + " pixels on each side)");
  }
  runEngineSerially();
  if (knob("TW_SPLIT", 1) != 0) return recognizeWithEachModel(models, languageCorrection, image);
  tesseract::TessBaseAPI* engine = loadedEngine(models, languageCorrection);
  if (engine == nullptr) {
    return couldNotStart("The recognition models (" + models + ") could not be loaded");
  }
  tesseract::TessBaseAPI& api = *engine;
  OwnedPix page(darkTextOnWhite(image.native().pix));
  if (page.pix == nullptr) {
    return requestFailed("The image could not be prepared for recognition");
  }
#ifdef TARNWICK_OCR_EXPERIMENTS
  if (const char* dump = std::getenv("TW_DUMP")) pixWrite(dump, page.pix, IFF_PNG);
#endif
  api.SetPageSegMode(static_cast<tesseract::PageSegMode>(knob("TW_PSM", tesseract::PSM_AUTO)));
  api.SetImage(page.pix);
  api.SetSourceResolution(kSourceResolution);
  const std::vector<PixelBox> runs = textRuns(api);
  std::vector<ReadRun> read = readRuns(api, page.pix, runs);
  const bool bothChineseModels =
      models.find("chi_sim") != std::string::npos && models.find("chi_tra") != std::string::npos;
  if (bothChineseModels && knob("TW_SCRIPT", 1) != 0) {
    rereadMixedLinesInOneScript(read, page.pix, languageCorrection);
  }
  return recognized(observationsOf(read, page.pix));
}

}  // namespace

ModelSelection selectModels(const std::vector<std::string>& languages,
                            const std::string& modelDirectory) {
  ModelSelection selection;
  for (const std::string& tag : languages) {
    const auto model = modelFor(tag);
    if (!model) {
      return {{}, RecognitionError{"Recognition language " + tag + " is not supported"}};
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(
            std::filesystem::path(modelDirectory) / (*model + ".traineddata"), error)) {
      return {{},
              RecognitionError{"The language model for " + tag + " (" + *model +
                               ".traineddata) is not installed in " + modelDirectory}};
    }
    if (!selection.models.empty()) selection.models += '+';
    selection.models += *model;
  }
  if (selection.models.empty())
    selection.error = RecognitionError{"No recognition language was given"};
  return selection;
}

// The setters only record; perform reads the settings. How they map onto
// Tesseract: both recognition levels run the LSTM engine (the installed
// models are its only ones, and it is the engine's most accurate mode);
// language correction is the engine's dictionaries; the languages are the
// models loaded, first one first; and the engine always chooses among the
// loaded languages word by word, which is what automatic detection asks for,
// so that setting changes nothing.
void TextRecognitionRequest::setRecognitionLevel(RecognitionLevel level) {
  recognitionLevel_ = level;
}
void TextRecognitionRequest::setUsesLanguageCorrection(bool enabled) {
  usesLanguageCorrection_ = enabled;
}
void TextRecognitionRequest::setRecognitionLanguages(std::vector<std::string> languages) {
  recognitionLanguages_ = std::move(languages);
}
void TextRecognitionRequest::setAutomaticallyDetectsLanguage(bool enabled) {
  automaticallyDetectsLanguage_ = enabled;
}

std::optional<RecognitionError> ImageRequestHandler::perform(TextRecognitionRequest& request) {
  request.results_.reset();
  // Without languages set, the engine recognizes English.
  const ModelSelection selection = selectModels(
      request.recognitionLanguages_.value_or(std::vector<std::string>{"en-US"}), kModelDirectory);
  if (selection.error) {
    request.completionHandler_(request, selection.error);
    return selection.error;
  }
  Recognition recognition;
  {
    QuietStandardError quiet;
    recognition =
        recognize(selection.models, request.usesLanguageCorrection_.value_or(true), image_);
  }
  request.results_ = std::move(recognition.results);
  if (recognition.performError) {
    request.completionHandler_(request, recognition.performError);
    return recognition.performError;
  }
  request.completionHandler_(request, recognition.requestError);
  return std::nullopt;
}

}  // namespace tarnwick::ocr
