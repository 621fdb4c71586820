// Text detection and line recognition with PaddleOCR's PP-OCRv4 models
// (a DB text detector and an SVTR line recognizer with CTC over 6,623
// characters, trained for Chinese and English), run by ONNX Runtime.
//
// The models folder holds `detector.onnx` and `recognizer.onnx` (the shipped
// graphs, optimized once by the build for this runtime; the recognizer takes
// inputs of 1 x 3 x 48 x any width), `keys.txt`, the recognizer's characters
// in class order, one a line, and `manifest.txt`, each file's size and
// CRC-32. Loading checks every file against the manifest, that each model is
// one the runtime reads and of the kind its name says, and the recognizer's
// output against the key list.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"

namespace tarnwick::ocr {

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
// long for one input is read in several pieces.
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
  // Sets the process up for the engine: the runtime's and OpenCV's messages
  // off, the heap kept. Called before any other thread of the process
  // starts.
  static void prepareProcess();

  // Loads the detector, the recognizer (side by side) and the key list from
  // `directory`, for an image of `pixels`. A page of many lines is read on
  // several threads in wide inputs (fewer passes); a small image, a line or
  // a few, in narrow ones on the runtime's threads. Throws ModelError,
  // std::bad_alloc when memory is too short.
  static std::unique_ptr<PpOcrEngine> load(const std::string& directory, std::size_t pixels);
  ~PpOcrEngine();

  // Every line of text on the image, in no particular order. Called once:
  // the detector is unloaded after.
  std::vector<DetectedLine> detect(const RgbImage& image);

  // Whether `character` is one the recognizer can write (its key list's):
  // the others it reads as look-alikes or drops.
  bool reads(const std::string& character) const;

  // The widest piece, in image columns, the recognizer reads whole when the
  // piece is `height` rows high.
  int widestPiece(int height) const;

  // Reads every piece, in parallel; one reading per piece, in their order.
  // Several threads may read at once, each its own pieces.
  // Throws ModelError when the recognizer fails on its input,
  // std::bad_alloc when memory runs out.
  std::vector<PieceReading> read(const RgbImage& image, const std::vector<LinePiece>& pieces);

 private:
  struct Models;
  explicit PpOcrEngine(std::unique_ptr<Models> models);
  std::unique_ptr<Models> models_;
};

}  // namespace tarnwick::ocr
