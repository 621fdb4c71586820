// The Linux platform of the OCR helper: Leptonica decodes the image
// (leptonica_image_decoder.cpp); PP-OCRv4 models on OpenCV's DNN module find
// its lines and read them (opencv_text_recognizer.cpp); Tesseract reads again
// the lines in traditional Chinese (tesseract_text_recognizer.cpp), which
// Open Chinese Convert tells apart (opencc_chinese_script.cpp). This file
// ties them into the recognition request and gives the system's feature
// level.
//
// A line's way through: the detector's region, grown back to the whole
// line, is shrunk to the ink it holds and cut where its ink has a gap far
// wider than a word space (columns of a list the detector joined); each run
// is read by the line recognizer, its spaces put back from the blanks of the
// image between the characters read.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/linux/leptonica_image.h"
#include "platform/linux/opencc_chinese_script.h"
#include "platform/linux/opencv_text_recognizer.h"
#include "platform/linux/quiet_standard_error.h"
#include "platform/linux/tesseract_text_recognizer.h"
#include "platform/linux/text_runs.h"
#include "platform/system_version.h"
#include "platform/text_recognition.h"

namespace tarnwick::ocr {
namespace {

namespace fs = std::filesystem;

// Where Debian's tesseract-ocr-* packages install the models. Fixed at build
// time: the helper reads no environment (TESSDATA_PREFIX included).
constexpr const char* kTesseractModelDirectory = TARNWICK_TESSDATA_DIR;

// The recognition models beside the executable (share/tarnwick/models
// next to its bin folder: an installed tree, or the build tree), else where
// the build installs them.
constexpr const char* kModelsBesideExecutable = "../share/tarnwick/models";
constexpr const char* kInstalledModelDirectory = TARNWICK_MODELS_DIR;

// Tesseract keeps coordinates in 16-bit integers and refuses larger images;
// the same limit holds for every image, whichever engine reads its lines.
constexpr std::size_t kMaxEngineSide = 32767;

// Around a run's ink, the crop the recognizer reads keeps this much of the
// background, in ink heights: the models were trained on lines with a
// margin.
constexpr double kCropMarginInInkHeights = 0.2;

std::string recognitionModelDirectory() {
  char executable[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
  if (length > 0) {
    const fs::path beside =
        fs::path(std::string(executable, static_cast<std::size_t>(length))).parent_path() /
        kModelsBesideExecutable;
    std::error_code error;
    if (fs::is_directory(beside, error)) return beside.lexically_normal().string();
  }
  return kInstalledModelDirectory;
}

NormalizedRect normalizedLowerLeft(const PixelBox& box, double width, double height) {
  return NormalizedRect{box.left / width, (height - box.bottom) / height, box.width() / width,
                        box.height() / height};
}

// One run of text: its ink box, and the crop the recognizer reads.
struct Run {
  PixelBox ink;
  PixelBox crop;
  InkProfile profile;  // of the crop
};

PixelBox grownBy(const PixelBox& box, int margin) {
  return {box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
}

// The runs of each detected line, top to bottom as the lines come.
std::vector<Run> runsOf(const RgbImage& image, const std::vector<DetectedLine>& lines) {
  std::vector<Run> runs;
  for (const DetectedLine& line : lines) {
    const InkMask mask = inkWithin(image, line.box);
    const PixelBox ink = lineInkBox(mask, line.core);
    const InkProfile profile = inkProfileOf(mask, ink);
    for (const auto& [first, last] : runsAtWideGaps(profile)) {
      const PixelBox columns{ink.left + first, ink.top, ink.left + last, ink.bottom};
      Run run;
      // The run's own rows of ink: a cell of a list row may be lower than
      // its neighbour.
      run.ink = lineInkBox(mask, columns);
      run.ink.left = std::max(run.ink.left, columns.left);
      run.ink.right = std::min(run.ink.right, columns.right);
      const int margin = std::max(
          1, static_cast<int>(kCropMarginInInkHeights * std::max(1, run.ink.height()) + 0.5));
      run.crop = clippedTo(grownBy(run.ink, margin), image.width, image.height);
      if (run.crop.width() <= 0) continue;
      run.profile = inkProfileOf(inkWithin(image, run.crop), run.crop);
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

// A run too long for one pass of the recognizer, cut into pieces at the
// widest blank before each limit (or at the limit, in solid ink).
std::vector<PixelBox> piecesOf(const Run& run, int widest) {
  std::vector<PixelBox> pieces;
  int left = run.crop.left;
  while (run.crop.right - left > widest) {
    int cut = left + widest, bestBlank = 0, blank = 0;
    for (int x = left + widest / 2; x < left + widest; ++x) {
      blank = run.profile.inkColumns[x - run.crop.left] ? 0 : blank + 1;
      if (blank > bestBlank) {
        bestBlank = blank;
        cut = x - blank / 2;
      }
    }
    pieces.push_back({left, run.crop.top, cut, run.crop.bottom});
    left = cut;
  }
  pieces.push_back({left, run.crop.top, run.crop.right, run.crop.bottom});
  return pieces;
}

struct ReadRun {
  const Run* run;
  std::string text;
  float confidence = 0;
};

std::vector<ReadRun> readRuns(PpOcrEngine& engine, const RgbImage& image,
                              const std::vector<Run>& runs) {
  std::vector<LinePiece> pieces;
  std::vector<std::size_t> firstPiece;
  for (const Run& run : runs) {
    firstPiece.push_back(pieces.size());
    for (const PixelBox& piece : piecesOf(run, engine.widestPiece(run.crop.height()))) {
      pieces.push_back({piece});
    }
  }
  firstPiece.push_back(pieces.size());
  const std::vector<PieceReading> readings = engine.read(image, pieces);
  std::vector<ReadRun> read;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::vector<PlacedCharacter> characters;
    float confidence = 0;
    for (std::size_t p = firstPiece[r]; p < firstPiece[r + 1]; ++p) {
      const int offset = pieces[p].box.left - runs[r].crop.left;
      for (PlacedCharacter character : readings[p].characters) {
        character.left += offset;
        character.right += offset;
        characters.push_back(std::move(character));
        confidence += readings[p].confidence;
      }
    }
    if (characters.empty()) continue;
    confidence /= static_cast<float>(characters.size());
    read.push_back({&runs[r], spacedText(characters, runs[r].profile), confidence});
  }
  return read;
}

// Lines in traditional Chinese read again with Tesseract's traditional
// model, which knows the characters the line recognizer lacks or reads as
// their simplified forms. Its reading replaces the first one when it holds
// at least as many characters as a share of it.
void readTraditionalLinesAgain(std::vector<ReadRun>& read, const RgbImage& image,
                               const ModelSelection& selection, bool languageCorrection) {
  constexpr double kShortestRereading = 0.7;
  if (selection.tesseractModels.empty()) return;
  std::unique_ptr<TesseractLineReader> reader;
  for (ReadRun& run : read) {
    if (!readsAsTraditional(run.text)) continue;
    if (!reader) {
      reader = TesseractLineReader::load(kTesseractModelDirectory, selection.tesseractModels.front(),
                                         languageCorrection);
      if (!reader) return;
    }
    const auto again = reader->read(image, run.run->crop);
    if (!again) continue;
    if (utf8Characters(again->text).size() <
        kShortestRereading * utf8Characters(run.text).size()) {
      continue;
    }
    run.text = again->text;
    run.confidence = again->confidence;
  }
}

std::vector<Observation> observationsOf(const std::vector<ReadRun>& read, const RgbImage& image) {
  std::vector<Observation> observations;
  for (const ReadRun& run : read) {
    if (isPlainNoise(run.text, run.run->ink, run.confidence)) continue;
    observations.push_back(
        Observation{ObservationKind::recognizedText,
                    normalizedLowerLeft(run.run->ink, image.width, image.height),
                    {RecognizedText{run.text, run.confidence}}});
  }
  return observations;
}

// What one recognition gives: results, or the failure of the whole call
// (the engine could not start), or an error of the request itself.
struct Recognition {
  std::optional<std::vector<Observation>> results;
  std::optional<RecognitionError> performError;
  std::optional<RecognitionError> requestError;
};

Recognition recognize(const ModelSelection& selection, bool languageCorrection,
                      const Image& image) {
  Recognition recognition;
  if (image.width() > kMaxEngineSide || image.height() > kMaxEngineSide) {
    recognition.requestError =
        RecognitionError{"The image is too large for text recognition (at most " +
                         std::to_string(kMaxEngineSide) + " pixels on each side)"};
    return recognition;
  }
  std::unique_ptr<PpOcrEngine> engine;
  try {
    engine = PpOcrEngine::load(recognitionModelDirectory());
    const RgbImage rgb = rgbPixelsOf(image.native());
    const std::vector<Run> runs = runsOf(rgb, engine->detect(rgb));
    std::vector<ReadRun> read = readRuns(*engine, rgb, runs);
    readTraditionalLinesAgain(read, rgb, selection, languageCorrection);
    recognition.results = observationsOf(read, rgb);
  } catch (const ModelError& error) {
    recognition.performError = RecognitionError{error.description};
  }
  return recognition;
}

}  // namespace

bool systemSupportsLanguageDetection() { return true; }

// The setters only record; perform reads the settings. How they map here:
// both recognition levels run the same models (they have no faster mode);
// language correction is Tesseract's dictionaries where it reads; the
// languages must each be known, and zh-Hant brings Tesseract's traditional
// model in; the line recognizer reads Chinese and English together, which is
// what automatic detection asks for, so that setting changes nothing.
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
  const ModelSelection selection =
      selectModels(request.recognitionLanguages_.value_or(std::vector<std::string>{"en-US"}),
                   kTesseractModelDirectory);
  if (selection.error) {
    request.completionHandler_(request, selection.error);
    return selection.error;
  }
  Recognition recognition;
  {
    QuietStandardError quiet;
    try {
      recognition = recognize(selection, request.usesLanguageCorrection_.value_or(true), image_);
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
