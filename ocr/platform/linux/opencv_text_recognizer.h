// Text detection and line recognition with PaddleOCR's PP-OCRv4 models
// (a DB text detector and an SVTR line recognizer with CTC over 6,623
// characters, trained for Chinese and English), run by OpenCV's DNN module.
//
// The models folder holds `detector.onnx`, the recognizer converted for one
// or more input widths (`recognizer-WIDTH.onnx`, input 1 x 3 x 48 x WIDTH),
// `keys.txt`, the recognizer's characters in class order, one a line, and
// `manifest.txt`, each file's size and CRC-32. Loading checks every file
// against the manifest and that the detector is a model OpenCV reads; a
// recognizer is checked when it first reads, its output against the key
// list.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/text_runs.h"

namespace tarnwick::ocr {

// The cores this process may run on (it may be pinned to fewer than the
// machine has); every reader's thread count is bounded by it.
unsigned usableCores();

// Whether this many bytes could still be allocated now: libraries that do
// not check their allocations are asked first, so that memory running out
// is reported instead of crashing them.
bool roomFor(std::size_t bytes);

// A models folder that cannot serve: missing, or a file in it missing,
// damaged or of the wrong kind. The description names the file and what is
// wrong with it.
struct ModelError {
  std::string description;
};

// A line the detector found: `core`, the region of its map (the body of the
// characters, which the detector learns shrunk), and `box`, that region
// grown back to the whole line as the detector was trained to.
struct DetectedLine {
  PixelBox core;
  PixelBox box;
};

// One piece of a line for the recognizer: a box of the image. A line too
// long for the recognizer's input is read in several pieces.
struct LinePiece {
  PixelBox box;
};

// What the recognizer read in one piece: its characters, with the columns of
// the piece (counted from its left edge) each was read from, and the mean of
// their probabilities.
struct PieceReading {
  std::vector<PlacedCharacter> characters;
  float confidence = 0;
};

class PpOcrEngine {
 public:
  // Sets the process up for the engine: OpenCV's messages off, the heap
  // kept, OpenCV's threads started. Called before any other thread of the
  // process starts; throws std::bad_alloc when memory is too short for the
  // threads.
  static void prepareProcess();

  // Loads the detector and the key list from `directory`, and starts
  // loading on another thread the recognizer that will read: the widest for
  // a page of `manyLines` (fewer passes), else the narrowest (a line or a
  // few pad no pass to the widest's width). Throws ModelError.
  static std::unique_ptr<PpOcrEngine> load(const std::string& directory, bool manyLines);
  ~PpOcrEngine();

  // Every line of text on the image, in no particular order. Called once:
  // the detector is unloaded after.
  std::vector<DetectedLine> detect(const RgbImage& image);

  // The widest piece, in image columns, the recognizer reads whole when the
  // piece is `height` rows high.
  int widestPiece(int height) const;

  // Reads every piece, in parallel; one reading per piece, in their order.
  // Several threads may read at once, each its own pieces.
  // Throws ModelError when the recognizer does not fit its key list,
  // std::bad_alloc when memory runs out.
  std::vector<PieceReading> read(const RgbImage& image, const std::vector<LinePiece>& pieces);

 private:
  struct Models;
  explicit PpOcrEngine(std::unique_ptr<Models> models);
  std::unique_ptr<Models> models_;
};

}  // namespace tarnwick::ocr
