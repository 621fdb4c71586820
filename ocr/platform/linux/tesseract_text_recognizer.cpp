// Text recognition on Tesseract 5 with its LSTM engine, tuned for
// screenshots: every area is made dark text on white, the layout's lines are
// split into the runs of text a person sees, and each run is read on its own
// by one engine per language model, keeping the best reading. One
// observation per run, with its box in the original image's pixels.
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
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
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
// parallel level makes every region run on the calling thread: the same wall
// time at half the CPU, and no threads competing when a host runs several
// helpers at once (figures in docs/measurements.md).
void runEngineSerially() { omp_set_max_active_levels(0); }

// Loading the three models writes about 130 MB once, and faulting it in a
// 4 KB page at a time costs a good part of the run's wall time; 2 MB pages
// take a small fraction of the faults (figures in docs/measurements.md).
// The kernel uses them only for memory marked with madvise (Debian's default
// transparent huge page mode), and glibc marks its heap only when told so
// through the environment, which the helper does not read; so the heap is
// grown once, by a reserve that covers the models and recognition, and that
// range is marked. Where the allocator is not glibc's (sanitizer builds) or
// the kernel has no huge pages, this changes nothing; where no 2 MB page is
// free, the kernel falls back to 4 KB pages.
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

// Reads one run on its own, as a single line: the run cut out of the
// prepared page and framed in white, so that nothing beside it disturbs the
// engine's line finding.
std::optional<RunReading> readRun(tesseract::TessBaseAPI& api, PIX* page, const PixelBox& run) {
  constexpr int margin = 2;
  BOX* clip = boxCreate(run.left - margin, run.top - margin, run.width() + 2 * margin,
                        run.height() + 2 * margin);
  OwnedPix crop(pixClipRectangle(page, clip, nullptr));
  boxDestroy(&clip);
  if (crop.pix == nullptr) return std::nullopt;
  const int border = std::max(8, run.height() / 2);
  OwnedPix framed(pixAddBorderGeneral(crop.pix, border, border, border, border, 255));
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

// Sets up the process's heap before the first engine allocates.
void prepareEngineMemory() {
  static const bool prepared = [] {
    // One heap for every thread: the engines' loading and reading threads
    // then share the heap backed by 2 MB pages, and reserve no address
    // space of their own (64 MB each), which a host's memory limit counts.
    mallopt(M_ARENA_MAX, 1);
    backEngineMemoryWithHugePages();
    return true;
  }();
  (void)prepared;
}

// The run's box shrunk to the ink inside it: the layout's word boxes can
// reach past the strokes (bold headings, by several pixels), and hosts use
// the box to show and click the text.
PixelBox inkBoxWithin(PIX* page, const PixelBox& run) {
  BOX* clip = boxCreate(run.left, run.top, run.width(), run.height());
  OwnedPix crop(pixClipRectangle(page, clip, nullptr));
  boxDestroy(&clip);
  if (crop.pix == nullptr || pixGetDepth(crop.pix) != 8) return run;
  OwnedPix ink(pixThresholdToBinary(crop.pix, kInkGrey));
  BOX* found = nullptr;
  if (ink.pix == nullptr || pixClipToForeground(ink.pix, nullptr, &found) != 0 || !found) {
    return run;
  }
  l_int32 x = 0, y = 0, w = 0, h = 0;
  boxGetGeometry(found, &x, &y, &w, &h);
  boxDestroy(&found);
  return PixelBox{run.left + x, run.top + y, run.left + x + w, run.top + y + h};
}

std::vector<Observation> observationsOf(const std::vector<ReadRun>& read, PIX* page) {
  std::vector<Observation> observations;
  const double width = pixGetWidth(page), height = pixGetHeight(page);
  for (const ReadRun& run : read) {
    if (isPlainNoise(run.reading.text, run.box, run.reading.confidence)) continue;
    observations.push_back(
        Observation{ObservationKind::recognizedText,
                    normalizedLowerLeft(inkBoxWithin(page, run.box), width, height),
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

bool isChineseModel(const std::string& name) { return name.rfind("chi_", 0) == 0; }

// Leptonica, inside the engine's model loading, layout analysis and line
// reading, does not check every allocation: where memory runs out there, the
// process crashes. Making sure first that the room they need is there turns
// that into the out-of-memory failure the caller reports. The room is
// reserved and given back at once, so that the engine can use it.
constexpr std::size_t kRoomForModels = std::size_t{256} << 20;
constexpr std::size_t kMinimumRoomForReading = std::size_t{32} << 20;
constexpr std::size_t kRoomForReadingPerPixel = 16;

void ensureRoom(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  if (probe == nullptr) throw std::bad_alloc();
  // Keeps the compiler from taking the allocation away with the free.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
}

// One engine per model, each loaded on its own thread.
std::vector<tesseract::TessBaseAPI*> enginesPerModel(const std::vector<std::string>& names,
                                                     bool languageCorrection) {
  // Before the heap's reserve is taken, which is part of that room.
  ensureRoom(kRoomForModels);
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
  // The engines live until the process exits: freeing their models would
  // only delay the exit (about 20 ms for the three languages).
  static auto* engines = new std::vector<tesseract::TessBaseAPI*>;
  engines->clear();
  for (auto& engine : loading) engines->push_back(engine.get());
  return *engines;
}

// Every model's reading of one run, the first model's first.
struct ModelReading {
  std::size_t model;
  RunReading reading;
};
using Readings = std::vector<ModelReading>;

// The run read again with the other models that may fit what the first
// model read: the other Chinese model where it read Chinese, the English one
// where not.
void readAgainWithOtherModels(Readings& readings, const std::vector<std::string>& names,
                              const std::vector<tesseract::TessBaseAPI*>& engines, PIX* page,
                              const PixelBox& run) {
  const bool chinese = containsHan(readings.front().reading.text);
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (chinese != isChineseModel(names[i])) continue;
    if (auto reading = readRun(*engines[i], page, run))
      readings.push_back({i, std::move(*reading)});
  }
}

// Each model's readings are more confident on the script it was made for,
// but often only a little, on the other script too. A page mostly keeps to
// one script, so the Chinese model that reads most of the page's Chinese
// runs more confidently has this lead on each of them; a run of the other
// script wins by a wider margin than this.
constexpr float kPageScriptLead = 0.08f;
// The English model reads Latin text better than the Chinese ones even
// where it is a little less confident.
constexpr float kEnglishLead = 0.1f;

std::optional<std::size_t> pageChineseModel(const std::vector<Readings>& all) {
  std::map<std::size_t, int> wins;
  for (const Readings& readings : all) {
    if (readings.size() < 2 || !containsHan(readings.front().reading.text)) continue;
    const auto best = std::max_element(readings.begin(), readings.end(), [](auto& a, auto& b) {
      return a.reading.confidence < b.reading.confidence;
    });
    ++wins[best->model];
  }
  if (wins.empty()) return std::nullopt;
  return std::max_element(wins.begin(), wins.end(),
                          [](auto& a, auto& b) { return a.second < b.second; })
      ->first;
}

RunReading chosenReading(Readings readings, const std::vector<std::string>& names,
                         std::optional<std::size_t> pageModel) {
  const auto score = [&](const ModelReading& r) {
    float lead = 0;
    if (pageModel && r.model == *pageModel) lead = kPageScriptLead;
    if (!isChineseModel(names[r.model])) lead = kEnglishLead;
    return r.reading.confidence + lead;
  };
  auto best = std::max_element(readings.begin(), readings.end(),
                               [&](auto& a, auto& b) { return score(a) < score(b); });
  return std::move(best->reading);
}

// Reads every run with the first model on this thread while a second thread
// reads each finished run again with the other models.
std::vector<ReadRun> readRunsWithEachModel(const std::vector<std::string>& names,
                                           const std::vector<tesseract::TessBaseAPI*>& engines,
                                           PIX* page, const std::vector<PixelBox>& runs) {
  std::vector<Readings> readings(runs.size());
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::size_t> firstReadings;
  bool allRead = false;
  const auto readQueuedRunsAgain = [&] {
    for (;;) {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return allRead || !firstReadings.empty(); });
      if (firstReadings.empty()) return;
      const std::size_t i = firstReadings.front();
      firstReadings.pop_front();
      Readings run = std::move(readings[i]);
      lock.unlock();
      readAgainWithOtherModels(run, names, engines, page, runs[i]);
      lock.lock();
      readings[i] = std::move(run);
    }
  };
  // What stopped the second reading (memory running out, say), rethrown here
  // once it has been joined: an exception must not end its thread.
  std::exception_ptr secondFailed;
  std::thread second;
  if (names.size() > 1) {
    second = std::thread([&] {
      runEngineSerially();
      try {
        readQueuedRunsAgain();
      } catch (...) {
        std::lock_guard lock(mutex);
        secondFailed = std::current_exception();
      }
    });
  }
  // The second thread is joined on every way out of the first reading.
  const auto finishSecond = [&] {
    {
      std::lock_guard lock(mutex);
      allRead = true;
      ready.notify_one();
    }
    if (second.joinable()) second.join();
  };
  try {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      auto reading = readRun(*engines[0], page, runs[i]);
      if (!reading) continue;
      std::lock_guard lock(mutex);
      readings[i].push_back({0, std::move(*reading)});
      firstReadings.push_back(i);
      ready.notify_one();
    }
  } catch (...) {
    finishSecond();
    throw;
  }
  finishSecond();
  if (secondFailed) std::rethrow_exception(secondFailed);
  const std::optional<std::size_t> pageModel = pageChineseModel(readings);
  std::vector<ReadRun> read;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (readings[i].empty()) continue;
    read.push_back({runs[i], chosenReading(std::move(readings[i]), names, pageModel)});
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
  ensureRoom(
      std::max(kMinimumRoomForReading, image.width() * image.height() * kRoomForReadingPerPixel));
  tesseract::TessBaseAPI& layout = *engines[0];
  layout.SetPageSegMode(tesseract::PSM_AUTO);
  layout.SetImage(page.pix);
  layout.SetSourceResolution(kSourceResolution);
  const std::vector<PixelBox> runs = textRuns(layout);
  // Runs are read as single lines: finding lines again in a run of one
  // line only loses text (on test screenshots, a sixth more errors).
  layout.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  return recognized(
      observationsOf(readRunsWithEachModel(names, engines, page.pix, runs), page.pix));
}

Recognition recognize(const std::string& models, bool languageCorrection, const Image& image) {
  if (image.width() > kMaxEngineSide || image.height() > kMaxEngineSide) {
    return requestFailed("The image is too large for text recognition (at most " +
                         std::to_string(kMaxEngineSide) + " pixels on each side)");
  }
  runEngineSerially();
  return recognizeWithEachModel(models, languageCorrection, image);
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
    try {
      recognition =
          recognize(selection.models, request.usesLanguageCorrection_.value_or(true), image_);
    } catch (const std::system_error&) {
      // A thread that cannot be started: the machine has run out of memory
      // (or of tasks), which the caller reports as such.
      throw std::bad_alloc();
    }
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
