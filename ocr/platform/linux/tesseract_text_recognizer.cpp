// Text recognition on Tesseract 5 with its LSTM engine: one observation per
// text line, with the line's confidence.
#include <malloc.h>
#include <omp.h>
#include <sys/mman.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/linux/leptonica_image.h"
#include "platform/linux/quiet_standard_error.h"
#include "platform/linux/tesseract_text_recognizer.h"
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
  if (mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) != 1 || mallopt(M_TOP_PAD, kReserve) != 1 ||
      mallopt(M_TRIM_THRESHOLD, 2 * kReserve) != 1) {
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

// True when the image's mean brightness is below the middle grey: a dark
// theme, light text on a dark background.
bool isMostlyDark(PIX* pix) {
  constexpr l_int32 kSampling = 4;  // every 4th pixel of every 4th row is plenty
  constexpr l_float32 kMiddleGrey = 128;
  PIX* grey = pixConvertTo8(pix, 0);
  l_float32 mean = 255;
  if (grey != nullptr) pixGetAverageMasked(grey, nullptr, 0, 0, kSampling, L_MEAN_ABSVAL, &mean);
  pixDestroy(&grey);
  return mean < kMiddleGrey;
}

// The image the engine works on. Tesseract reads 1, 8 and 32 bits per pixel,
// so colour maps and other depths become 32-bit colour, and transparency is
// blended over white, as viewers show it. Dark images are inverted: the
// engine's line finding expects dark text, and on light-on-dark text it
// falls back to recognizing every word a second time inverted (about 150 ms
// on the dark sample). Positions do not change. The decoded pixels are never
// modified; an image that needs no change is shared, not copied.
PIX* engineReadyImage(PIX* source) {
  PIX* prepared = nullptr;
  const l_int32 depth = pixGetDepth(source);
  if (depth == 32 && pixGetSpp(source) == 4) {
    prepared = pixAlphaBlendUniform(source, 0xffffff00);
  } else if (pixGetColormap(source) != nullptr || (depth != 1 && depth != 8 && depth != 32)) {
    prepared = pixConvertTo32(source);
  } else {
    prepared = pixClone(source);
  }
  if (prepared != nullptr && isMostlyDark(prepared)) {
    PIX* inverted = pixInvert(nullptr, prepared);
    pixDestroy(&prepared);
    prepared = inverted;
  }
  return prepared;
}

NormalizedRect normalizedLowerLeft(int left, int top, int right, int bottom, double width,
                                   double height) {
  return NormalizedRect{left / width, (height - bottom) / height, (right - left) / width,
                        (bottom - top) / height};
}

std::vector<Observation> textLines(tesseract::TessBaseAPI& api, double width, double height) {
  std::vector<Observation> observations;
  std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
  if (!line) return observations;
  constexpr auto kLevel = tesseract::RIL_TEXTLINE;
  do {
    if (line->Empty(kLevel)) continue;
    std::unique_ptr<char[]> text(line->GetUTF8Text(kLevel));
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!text || !line->BoundingBox(kLevel, &left, &top, &right, &bottom)) continue;
    const float confidence = std::clamp(line->Confidence(kLevel) / 100.0f, 0.0f, 1.0f);
    observations.push_back(Observation{ObservationKind::recognizedText,
                                       normalizedLowerLeft(left, top, right, bottom, width, height),
                                       {RecognizedText{text.get(), confidence}}});
  } while (line->Next(kLevel));
  return observations;
}

// The engine lives until the process exits: freeing its models would only
// delay the exit (about 20 ms for the three languages). Its memory is set up
// before its first allocation.
tesseract::TessBaseAPI& processEngine() {
  static auto* engine = [] {
    backEngineMemoryWithHugePages();
    return new tesseract::TessBaseAPI;
  }();
  return *engine;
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

Recognition recognize(const std::string& models, bool languageCorrection, const Image& image) {
  if (image.width() > kMaxEngineSide || image.height() > kMaxEngineSide) {
    return requestFailed("The image is too large for text recognition (at most " +
                         std::to_string(kMaxEngineSide) + " pixels on each side)");
  }
  runEngineSerially();
  tesseract::TessBaseAPI& api = processEngine();
  api.SetVariable("debug_file", "/dev/null");
  // Language correction is the engine's dictionaries; they can only be left
  // out when the models are loaded.
  const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values(2, languageCorrection ? "1" : "0");
  if (api.Init(kModelDirectory, models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
               &values, false) != 0) {
    return couldNotStart("The recognition models (" + models + ") could not be loaded");
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);

  PIX* pix = engineReadyImage(image.native().pix);
  if (pix == nullptr) return requestFailed("The image could not be prepared for recognition");
  api.SetImage(pix);
  pixDestroy(&pix);  // the engine keeps its own reference
  api.SetSourceResolution(kSourceResolution);
  if (api.Recognize(nullptr) != 0) {
    return requestFailed("Text recognition failed");
  }
  return recognized(
      textLines(api, static_cast<double>(image.width()), static_cast<double>(image.height())));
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
