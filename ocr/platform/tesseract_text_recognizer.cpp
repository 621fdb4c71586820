// Text recognition on Tesseract 5 with its LSTM engine: one observation per
// text line, with the line's confidence.
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/leptonica_image.h"
#include "platform/quiet_standard_error.h"
#include "platform/tesseract_text_recognizer.h"
#include "platform/text_recognition.h"

namespace tarnwick::ocr {
namespace {

// Where Debian's tesseract-ocr-* packages install the models. Fixed at build
// time: the helper reads no environment (TESSDATA_PREFIX included).
constexpr const char* kModelDirectory = TARNWICK_TESSDATA_DIR;

// Tesseract's OpenMP threads cost more in start-up and contention than they
// save on a single screenshot; measured with ocr/bench on the samples.
constexpr int kEngineThreads = TARNWICK_OCR_ENGINE_THREADS;

// Screenshots carry no usable resolution; telling the engine one spares it
// estimating (and warning about) it.
constexpr int kSourceResolution = 96;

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

// Tesseract reads 1, 8 and 32 bits per pixel; everything else, and images
// with transparency (blended over white, as a viewer shows them), is
// converted first.
PIX* engineReadyCopy(PIX* source) {
  PIX* converted = nullptr;
  if (pixGetDepth(source) == 32 && pixGetSpp(source) == 4) {
    converted = pixAlphaBlendUniform(source, 0xffffff00);
  } else if (pixGetColormap(source) != nullptr ||
             (pixGetDepth(source) != 1 && pixGetDepth(source) != 8 && pixGetDepth(source) != 32)) {
    converted = pixConvertTo32(source);
  } else {
    converted = pixClone(source);
  }
  return converted;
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

struct Recognition {
  std::optional<std::vector<Observation>> results;
  std::optional<RecognitionError> requestError;
};

Recognition recognize(const std::string& models, bool languageCorrection, const Image& image) {
  omp_set_num_threads(kEngineThreads);
  tesseract::TessBaseAPI api;
  api.SetVariable("debug_file", "/dev/null");
  // Language correction is the engine's dictionaries; they can only be left
  // out when the models are loaded.
  const std::vector<std::string> names = {"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values(2, languageCorrection ? "1" : "0");
  if (api.Init(kModelDirectory, models.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
               &values, false) != 0) {
    return {std::nullopt,
            RecognitionError{"The recognition models (" + models + ") could not be loaded"}};
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);

  PIX* pix = engineReadyCopy(image.native().pix);
  if (pix == nullptr)
    return {std::nullopt, RecognitionError{"The image could not be prepared for recognition"}};
  api.SetImage(pix);
  pixDestroy(&pix);  // the engine keeps its own reference
  api.SetSourceResolution(kSourceResolution);
  if (api.Recognize(nullptr) != 0) {
    return {std::nullopt, RecognitionError{"Text recognition failed"}};
  }
  return {textLines(api, static_cast<double>(image.width()), static_cast<double>(image.height())),
          std::nullopt};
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

// The engine reads all settings when it runs, so the setters only record.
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
  request.completionHandler_(request, recognition.requestError);
  return std::nullopt;
}

}  // namespace tarnwick::ocr
