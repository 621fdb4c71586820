// Single lines on Tesseract 5's LSTM engine, read as dark text on white.
#include "platform/linux/tesseract_text_recognizer.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>

#include "platform/linux/machine_resources.h"
#include "platform/linux/quote_shapes.h"
#include "platform/linux/text_characters.h"
#include "platform/linux/word_spaces.h"

namespace tarnwick::ocr {
namespace {

// Screenshots carry no usable resolution; telling the engine one spares it
// estimating (and warning about) it.
constexpr int kSourceResolution = 96;

// The engine reads Chinese best when a character is about this many pixels
// high, Latin text already at a smaller size (and the time a line takes
// grows with its size); smaller lines are scaled up, at most
// kLargestUpscale times.
constexpr int kReadableHanHeight = 36;
constexpr int kReadableLatinHeight = 24;
constexpr double kLargestUpscale = 3.0;

// Leptonica, inside the engine's model loading and line reading, does not
// check every allocation: where memory runs out there, the process crashes.
// Making sure first that the room they need is there turns that into the
// out-of-memory failure the caller reports. The room is reserved and given
// back at once, so that the engine can use it.
constexpr std::size_t kRoomForModel = std::size_t{96} << 20;
constexpr std::size_t kRoomForLine = std::size_t{16} << 20;

void ensureRoom(std::size_t bytes) {
  if (!roomFor(bytes)) throw std::bad_alloc();
}

// Tesseract's LSTM runs its gates in OpenMP regions with a fixed num_threads
// clause, which omp_set_num_threads cannot lower; allowing no active
// parallel level makes every region run on the calling thread: the same wall
// time at half the CPU (figures in docs/measurements.md).
void runEngineSerially() { omp_set_max_active_levels(0); }

struct LanguageModel {
  const char* tag;
  const char* model;  // read by Tesseract, or null: the line recognizer reads it
};

constexpr LanguageModel kLanguageModels[] = {
    {"zh-Hans", nullptr},
    {"zh-Hant", "chi_tra"},
    {"en-US", "eng"},
};

const LanguageModel* languageModelFor(const std::string& tag) {
  for (const LanguageModel& entry : kLanguageModels) {
    if (tag == entry.tag) return &entry;
  }
  return nullptr;
}

struct OwnedPix {
  explicit OwnedPix(PIX* p) : pix(p) {}
  ~OwnedPix() { pixDestroy(&pix); }
  OwnedPix(const OwnedPix&) = delete;
  OwnedPix& operator=(const OwnedPix&) = delete;
  PIX* pix;
};

// The line (the region of its ink mask) as 8-bit grey, ink dark on white
// whatever its colours were: each pixel's darkness is how far it is from
// the background, relative to the strongest ink of the line.
PIX* darkInkOnWhite(const RgbImage& image, const InkMask& mask) {
  const PixelBox& region = mask.region;
  if (region.width() <= 0) return nullptr;
  std::array<int, 3> background{};
  {
    // The mask's background: the mean colour of the pixels that are no ink.
    std::array<long, 3> sums{};
    long count = 0;
    for (int y = region.top; y < region.bottom; ++y) {
      for (int x = region.left; x < region.right; ++x) {
        if (mask.at(x, y)) continue;
        const std::uint8_t* p = image.at(x, y);
        for (int c = 0; c < 3; ++c) sums[c] += p[c];
        ++count;
      }
    }
    for (int c = 0; c < 3; ++c) background[c] = count ? static_cast<int>(sums[c] / count) : 255;
  }
  const auto distance = [&](const std::uint8_t* p) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(p[c] - background[c]));
    return d;
  };
  int strongest = 1;
  for (int y = region.top; y < region.bottom; ++y) {
    for (int x = region.left; x < region.right; ++x) {
      strongest = std::max(strongest, distance(image.at(x, y)));
    }
  }
  PIX* grey = pixCreate(region.width(), region.height(), 8);
  if (grey == nullptr) return nullptr;
  for (int y = region.top; y < region.bottom; ++y) {
    l_uint32* row = pixGetData(grey) + (y - region.top) * pixGetWpl(grey);
    for (int x = region.left; x < region.right; ++x) {
      const int darkness = std::min(255, distance(image.at(x, y)) * 255 / strongest);
      SET_DATA_BYTE(row, x - region.left, 255 - darkness);
    }
  }
  return grey;
}

// Darker than this is ink on the prepared line.
constexpr l_int32 kInkGrey = 128;

InkProfile inkProfileOfLine(PIX* line) {
  InkProfile profile;
  const l_int32 width = pixGetWidth(line), height = pixGetHeight(line);
  profile.inkColumns.assign(width, false);
  int top = height, bottom = -1;
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* row = pixGetData(line) + y * pixGetWpl(line);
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

}  // namespace

struct TesseractLineReader::Engine {
  tesseract::TessBaseAPI api;
};

TesseractLineReader::TesseractLineReader(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine)) {}
TesseractLineReader::~TesseractLineReader() = default;

std::unique_ptr<TesseractLineReader> TesseractLineReader::load(const std::string& modelDirectory,
                                                               const std::string& model,
                                                               bool languageCorrection) {
  ensureRoom(kRoomForModel);
  runEngineSerially();
  auto engine = std::make_unique<Engine>();
  engine->api.SetVariable("debug_file", "/dev/null");
  const std::vector<std::string> variables = {"load_system_dawg", "load_freq_dawg"};
  const std::vector<std::string> values(2, languageCorrection ? "1" : "0");
  if (engine->api.Init(modelDirectory.c_str(), model.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                       &variables, &values, false) != 0) {
    return nullptr;
  }
  engine->api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  return std::unique_ptr<TesseractLineReader>(new TesseractLineReader(std::move(engine)));
}

// A line's words as the engine read them, boxes in the prepared image.
struct TesseractLineReader::Words {
  std::vector<ReadWord> words;
  std::vector<float> confidences;  // 0..1, one a word
  InkProfile ink;
  // How the prepared image was made from the box's: scaled, then framed.
  double upscale = 1;
  int border = 0;
};

std::optional<TesseractLineReader::Words> TesseractLineReader::readWords(const RgbImage& image,
                                                                         const PixelBox& box,
                                                                         int readableHeight,
                                                                         int border) {
  ensureRoom(kRoomForLine);
  runEngineSerially();
  const InkMask mask = inkWithin(image, box);
  OwnedPix line(darkInkOnWhite(image, mask));
  if (line.pix == nullptr) return std::nullopt;
  const InkProfile ink = inkProfileOfLine(line.pix);
  const double upscale = std::clamp(
      static_cast<double>(readableHeight) / std::max(1, ink.inkHeight), 1.0, kLargestUpscale);
  OwnedPix scaled(upscale > 1.0 ? pixScaleGrayLI(line.pix, upscale, upscale) : pixClone(line.pix));
  if (scaled.pix == nullptr) return std::nullopt;
  if (border < 0) border = std::max(8, pixGetHeight(scaled.pix) / 2);
  OwnedPix framed(pixAddBorderGeneral(scaled.pix, border, border, border, border, 255));
  if (framed.pix == nullptr) return std::nullopt;
  tesseract::TessBaseAPI& api = engine_->api;
  api.SetImage(framed.pix);
  api.SetSourceResolution(kSourceResolution);
  if (api.Recognize(nullptr) != 0) return std::nullopt;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return std::nullopt;
  Words read;
  // The line's ink in the image, where a quote mark's shape is looked at.
  const PixelBox& region = mask.region;
  std::optional<PixelBox> lineInk;
  const auto inImage = [&](int x) {
    return region.left + static_cast<int>(std::lround((x - border) / upscale));
  };
  do {
    if (it->Empty(tesseract::RIL_WORD)) continue;
    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
    ReadWord word;
    if (!text || !it->BoundingBox(tesseract::RIL_WORD, &word.box.left, &word.box.top,
                                  &word.box.right, &word.box.bottom)) {
      continue;
    }
    word.text = text.get();
    read.confidences.push_back(
        std::clamp(it->Confidence(tesseract::RIL_WORD) / 100.0f, 0.0f, 1.0f));
    // The model writes one form of quote for another (didn't for didn’t):
    // each quote of the word takes the form its ink shows.
    if (std::any_of(word.text.begin(), word.text.end(),
                    [](char c) { return c == '\'' || c == '"' || c == '`' || (c & 0x80) != 0; })) {
      if (!lineInk) lineInk = lineInkBox(mask, region);
      std::string symbols;
      do {
        std::unique_ptr<char[]> symbol(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        PixelBox at;
        if (!symbol ||
            !it->BoundingBox(tesseract::RIL_SYMBOL, &at.left, &at.top, &at.right, &at.bottom))
          continue;
        std::string character = symbol.get();
        if (const int strokes = quoteStrokes(character)) {
          character = quoteInShape(character, quoteShapeAt(image, *lineInk, inImage(at.left),
                                                           inImage(at.right), strokes));
        }
        symbols += character;
      } while (!it->IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) &&
               it->Next(tesseract::RIL_SYMBOL));
      if (utf8Characters(symbols).size() == utf8Characters(word.text).size()) word.text = symbols;
    }
    read.words.push_back(std::move(word));
  } while (it->Next(tesseract::RIL_WORD));
  if (read.words.empty()) return std::nullopt;
  read.ink = inkProfileOfLine(framed.pix);
  read.upscale = upscale;
  read.border = border;
  return read;
}

namespace {

// The mean of the words' confidences, weighted by their length.
LineText lineOf(const std::vector<ReadWord>& words, const std::vector<float>& confidences,
                const InkProfile& ink) {
  float sum = 0;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t length = std::max<std::size_t>(1, words[i].text.size());
    sum += confidences[i] * static_cast<float>(length);
    characters += length;
  }
  return LineText{joinedText(words, ink), sum / static_cast<float>(characters)};
}

// Below this, a word the eng model reads may well be another script or a
// misreading; Chinese text it reads as Latin stays far below.
constexpr float kConfidentLatinWord = 0.75f;

// A lone symbol the engine reads for an icon before a line of text (a
// checkbox, a folder), or a round icon it reads as a zero: a single
// character, no letter, and a box about as wide as it is high. An opening
// bracket or quote, a shell's prompt ($, #, >) and a list's dash are text.
bool isIconBeforeText(const ReadWord& word, std::size_t wordCount) {
  const std::vector<std::string> characters = utf8Characters(word.text);
  if (wordCount < 2 || characters.size() != 1) return false;
  const std::string& c = characters.front();
  if (c.size() == 1 && std::string_view("([{\"'$#>-*").find(c[0]) != std::string_view::npos)
    return false;
  const bool letter = c.size() == 1 && std::isalpha(static_cast<unsigned char>(c[0]));
  const bool roundish = c == "0" || c == "O" || c == "o";
  if (letter && !roundish) return false;
  if (roundish) return word.box.width() * 5 >= word.box.height() * 4;
  return !(c.size() == 1 && std::isdigit(static_cast<unsigned char>(c[0])));
}

}  // namespace

std::optional<LineText> TesseractLineReader::read(const RgbImage& image, const PixelBox& box) {
  // The engine now and then finds no line in a short one at one scale and
  // border and reads it at another (標頭行錯誤 framed narrower, 未知系統錯誤
  // at its own size): where it reads nothing, it tries those.
  auto read = readWords(image, box, kReadableHanHeight);
  for (const auto& [height, border] : {std::pair{kReadableHanHeight, 8}, {0, 8}, {0, 0}}) {
    if (!read) read = readWords(image, box, height, border);
  }
  if (!read) return std::nullopt;
  return lineOf(read->words, read->confidences, read->ink);
}

std::optional<LineText> TesseractLineReader::readConfidentLatin(const RgbImage& image,
                                                                const PixelBox& box,
                                                                const InkProfile* cells) {
  auto read = readWords(image, box, kReadableLatinHeight);
  if (!read) return std::nullopt;
  if (isIconBeforeText(read->words.front(), read->words.size())) {
    read->words.erase(read->words.begin());
    read->confidences.erase(read->confidences.begin());
  }
  for (std::size_t i = 0; i < read->words.size(); ++i) {
    if (read->confidences[i] < kConfidentLatinWord || !isLatinText(read->words[i].text)) {
      return std::nullopt;
    }
  }
  if (cells != nullptr) {
    // The words in the box's own columns, where its cells are.
    const auto unscaled = [&](int x) {
      return static_cast<int>(std::lround((x - read->border) / read->upscale));
    };
    for (ReadWord& word : read->words) {
      word.box.left = unscaled(word.box.left);
      word.box.right = unscaled(word.box.right);
    }
    read->ink = *cells;
  }
  return lineOf(read->words, read->confidences, read->ink);
}

ModelSelection selectModels(const std::vector<std::string>& languages,
                            const std::string& modelDirectory) {
  ModelSelection selection;
  for (const std::string& tag : languages) {
    const LanguageModel* entry = languageModelFor(tag);
    if (entry == nullptr) {
      return {{}, RecognitionError{"Recognition language " + tag + " is not supported"}};
    }
    if (entry->model == nullptr) continue;
    const std::string model = entry->model;
    std::error_code error;
    if (!std::filesystem::is_regular_file(
            std::filesystem::path(modelDirectory) / (model + ".traineddata"), error)) {
      return {{},
              RecognitionError{"The language model for " + tag + " (" + model +
                               ".traineddata) is not installed in " + modelDirectory}};
    }
    selection.tesseractModels.push_back(model);
  }
  if (languages.empty()) selection.error = RecognitionError{"No recognition language was given"};
  return selection;
}

}  // namespace tarnwick::ocr
