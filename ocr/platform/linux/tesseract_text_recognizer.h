// Single lines read with Tesseract 5's LSTM engine: the recognizer's first
// reader of Latin text (its eng model reads it as well as the line
// recognizer, keeps the spaces of tightly set text, and costs a tenth), and
// its reader for traditional Chinese, where the chi_tra model reads better
// than the line recognizer's mostly simplified characters.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/ink_geometry.h"
#include "platform/text_recognition.h"

namespace tarnwick::ocr {

struct ModelSelection {
  // The Tesseract models the languages need beside the line recognizer, in
  // priority order (chi_tra for zh-Hant, eng for en-US; zh-Hans needs none).
  std::vector<std::string> tesseractModels;
  std::optional<RecognitionError> error;
};

// Checks the recognition languages ("zh-Hans", "zh-Hant", "en-US") and maps
// them to the Tesseract models they need, installed in `modelDirectory`; the
// error names the first language that is unknown or whose model is missing.
ModelSelection selectModels(const std::vector<std::string>& languages,
                            const std::string& modelDirectory);

struct LineText {
  std::string text;
  float confidence = 0;  // 0..1
};

// One engine of one model, reading one line at a time.
class TesseractLineReader {
 public:
  // Loads `model` from `modelDirectory`; none when the engine cannot start.
  // Throws std::bad_alloc when memory runs out.
  static std::unique_ptr<TesseractLineReader> load(const std::string& modelDirectory,
                                                   const std::string& model,
                                                   bool languageCorrection);
  ~TesseractLineReader();

  // The text of the line in `box` of the image, whatever its colours, read
  // as Chinese; none when the engine reads nothing there.
  std::optional<LineText> read(const RgbImage& image, const PixelBox& box);

  // The same, but only when every word is Latin script (or digits and
  // punctuation) read with confidence; none for other scripts and unsure
  // readings. An icon the engine reads as a lone symbol before the text is
  // left out. With `cells`, the profile of the line's own rows on a grid of
  // character cells (columns of `box`), its spaces are the empty cells.
  std::optional<LineText> readConfidentLatin(const RgbImage& image, const PixelBox& box,
                                             const InkProfile* cells = nullptr);

 private:
  struct Words;
  // `border`: the white frame around the line, in pixels (-1: half the
  // scaled line's height).
  std::optional<Words> readWords(const RgbImage& image, const PixelBox& box, int readableHeight,
                                 int border = -1);
  struct Engine;
  explicit TesseractLineReader(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace tarnwick::ocr
