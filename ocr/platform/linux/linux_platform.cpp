// The Linux platform of the OCR helper: Leptonica decodes the image
// (leptonica_image_decoder.cpp); PP-OCRv4 models on ONNX Runtime find its
// lines and read them (onnxruntime_text_recognizer.cpp); Tesseract reads
// Latin lines first and again the lines in traditional Chinese
// (tesseract_text_recognizer.cpp), whose script the recognizer's own
// readings tell (chinese_script_choice.cpp, with Open Chinese Convert's
// tables in opencc_chinese_script.cpp). This file ties them into the
// recognition request and gives the system's feature level.
//
// A line's way through: the detector's region, grown back to the whole
// line, is shrunk to the ink it holds and cut where its ink has a gap far
// wider than a word space, or where the columns of a list start (cells the
// detector joined); each run is read by the line recognizer, its spaces put
// back from the blanks of the image between the characters read.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "platform/linux/character_grid.h"
#include "platform/linux/chinese_script_choice.h"
#include "platform/linux/control_shapes.h"
#include "platform/linux/ctc_reading.h"
#include "platform/linux/ink_geometry.h"
#include "platform/linux/leptonica_image.h"
#include "platform/linux/list_columns.h"
#include "platform/linux/look_alikes.h"
#include "platform/linux/machine_resources.h"
#include "platform/linux/onnxruntime_text_recognizer.h"
#include "platform/linux/opencc_chinese_script.h"
#include "platform/linux/plain_noise.h"
#include "platform/linux/quiet_standard_error.h"
#include "platform/linux/quote_shapes.h"
#include "platform/linux/tesseract_text_recognizer.h"
#include "platform/linux/text_characters.h"
#include "platform/linux/word_spaces.h"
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

// The Tesseract models that read Latin lines first, and traditional Chinese
// lines again.
constexpr const char* kLatinModel = "eng";
constexpr const char* kTraditionalModel = "chi_tra";

bool selects(const ModelSelection& selection, const std::string& model) {
  return std::find(selection.tesseractModels.begin(), selection.tesseractModels.end(), model) !=
         selection.tesseractModels.end();
}

// Tesseract reads lines in parallel, one engine to a thread, each thread
// reading about this many lines at least: an engine takes about 0.15 s to
// load, a line about 15 ms to read.
constexpr std::size_t kLinesPerTesseractReader = 16;
constexpr unsigned kMostTesseractReaders = 3;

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
  bool looksLatin = false;
};

PixelBox grownBy(const PixelBox& box, int margin) {
  return {box.left - margin, box.top - margin, box.right + margin, box.bottom + margin};
}

// A line's box on a terminal's grid, widened over the ink beside it on its
// rows with fewer than three empty cells between (the detector leaves out a
// bracket two cells from the rest of its row), as far as the next of the
// `others` lines on the row.
PixelBox widenedOnGrid(const RgbImage& image, const PixelBox& box, const PixelBox& ink,
                       const CellGrid& grid, const std::vector<PixelBox>& others) {
  const int reach = static_cast<int>(std::ceil(3 * grid.pitch));
  const PixelBox region = clippedTo({ink.left - reach, ink.top, ink.right + reach, ink.bottom},
                                    image.width, image.height);
  if (region.width() <= 0 || ink.width() <= 0) return box;
  const InkMask mask = inkWithin(image, region);
  const InkProfile profile = onGrid(inkProfileOf(mask, region), grid, region.left);
  const auto taken = [&](int column) {
    const int x = region.left + column;
    return std::any_of(others.begin(), others.end(), [&](const PixelBox& other) {
      const int overlap = std::min(other.bottom, ink.bottom) - std::max(other.top, ink.top);
      return x >= other.left && x < other.right && 2 * overlap > ink.height();
    });
  };
  int left = ink.left - region.left, right = ink.right - region.left;
  for (int x = left - 1; x >= 0; --x) {
    if (!profile.inkColumns[x]) continue;
    if (holdsEmptyCells(profile, x + 1, left, 3) || taken(x)) break;
    left = x;
  }
  for (int x = right; x < region.width(); ++x) {
    if (!profile.inkColumns[x]) continue;
    if (holdsEmptyCells(profile, right, x, 3) || taken(x)) break;
    right = x + 1;
  }
  return unionOf(box, {region.left + left, box.top, region.left + right, box.bottom});
}

// The detected lines with those whose boxes overlap on one row joined
// (the detector finds the quotes and the comma of “,” after Chinese text
// as lines of their own, over the end of the line and each other). The
// largest keeps its place and its rows.
std::vector<DetectedLine> withOverlapsJoined(std::vector<DetectedLine> lines) {
  const auto overlapping = [](const PixelBox& a, const PixelBox& b) {
    const int across = std::min(a.right, b.right) - std::max(a.left, b.left);
    const int down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return across > 0 && 2 * down >= std::min(a.height(), b.height());
  };
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t a = 0; a < lines.size() && !joined; ++a) {
      for (std::size_t b = a + 1; b < lines.size() && !joined; ++b) {
        if (!overlapping(lines[a].box, lines[b].box)) continue;
        const auto area = [](const PixelBox& box) { return box.width() * box.height(); };
        const std::size_t keep = area(lines[a].box) >= area(lines[b].box) ? a : b;
        const std::size_t drop = keep == a ? b : a;
        lines[keep].box = unionOf(lines[keep].box, lines[drop].box);
        lines[keep].core.left = std::min(lines[keep].core.left, lines[drop].core.left);
        lines[keep].core.right = std::max(lines[keep].core.right, lines[drop].core.right);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(drop));
        joined = true;
      }
    }
  }
  return lines;
}

// The runs of each detected line, top to bottom as the lines come: cut at
// its wide blanks, then where the columns of a list start.
std::vector<Run> runsOf(const RgbImage& image, const std::vector<DetectedLine>& lines) {
  struct LineInk {
    InkMask mask;
    PixelBox ink;
    InkProfile profile;
    std::vector<std::pair<int, int>> runs;  // columns of the profile
  };
  std::vector<LineInk> inks;
  std::vector<PixelBox> runBoxes;
  for (const DetectedLine& line : lines) {
    LineInk ink{inkWithin(image, line.box), {}, {}, {}};
    ink.ink = lineInkBox(ink.mask, line.core);
    ink.profile = inkProfileOf(ink.mask, ink.ink);
    ink.runs = runsAtWideGaps(ink.profile);
    for (const auto& [first, last] : ink.runs)
      runBoxes.push_back({ink.ink.left + first, ink.ink.top, ink.ink.left + last, ink.ink.bottom});
    inks.push_back(std::move(ink));
  }
  std::vector<std::pair<int, const InkProfile*>> profiles;
  for (const LineInk& line : inks) profiles.emplace_back(line.ink.left, &line.profile);
  const std::optional<CellGrid> grid = cellGridOf(profiles);
  if (grid) {
    // On a terminal's grid a line takes in the ink its row has within
    // three cells, and its runs are cut where its cells say.
    std::vector<PixelBox> lineBoxes;
    for (const LineInk& line : inks) {
      if (!line.runs.empty()) lineBoxes.push_back(line.ink);
    }
    for (std::size_t i = 0; i < inks.size(); ++i) {
      LineInk& line = inks[i];
      if (line.runs.empty()) continue;
      std::vector<PixelBox> others;
      for (const PixelBox& other : lineBoxes) {
        if (!(other == line.ink)) others.push_back(other);
      }
      const PixelBox wider = widenedOnGrid(image, lines[i].box, line.ink, *grid, others);
      if (!(wider == lines[i].box)) {
        PixelBox core = lines[i].core;
        core.left = std::min(core.left, wider.left);
        core.right = std::max(core.right, wider.right);
        line.mask = inkWithin(image, wider);
        line.ink = lineInkBox(line.mask, core);
        line.profile = inkProfileOf(line.mask, line.ink);
      }
      line.profile = onGrid(std::move(line.profile), grid, line.ink.left);
      line.runs = runsAtWideGaps(line.profile);
    }
  }
  // The columns of lists: where cells a wide gap apart line up, and on a
  // page not set on a grid, where the words of a compact list's rows do.
  std::vector<Column> columns = columnStarts(runBoxes);
  std::vector<PageRow> pageRows;
  for (const LineInk& line : inks) pageRows.push_back(pageRowOf(line.profile, line.ink));
  if (!grid) {
    for (Column& column : spacedColumns(pageRows)) columns.push_back(std::move(column));
    std::stable_sort(columns.begin(), columns.end(),
                     [](const Column& a, const Column& b) { return a.left < b.left; });
  }
  std::vector<Run> runs;
  for (std::size_t i = 0; i < inks.size(); ++i) {
    const LineInk& line = inks[i];
    // A line is cut only where the gap before a column lines up on every
    // row of its block of text.
    std::vector<Column> linedUp;
    for (const Column& column : columns) {
      if (gapLinesUp(column, pageRows, i)) linedUp.push_back(column);
    }
    for (const auto& wide : line.runs) {
      for (const auto& [first, last] :
           cutAtColumns(line.profile, line.ink.left, wide, line.ink, linedUp)) {
        const PixelBox within{line.ink.left + first, line.ink.top, line.ink.left + last,
                              line.ink.bottom};
        Run run;
        // The run's own rows of ink: a cell of a list row may be lower than
        // its neighbour.
        run.ink = lineInkBox(line.mask, within);
        run.ink.left = std::max(run.ink.left, within.left);
        run.ink.right = std::min(run.ink.right, within.right);
        const int margin = std::max(
            1, static_cast<int>(kCropMarginInInkHeights * std::max(1, run.ink.height()) + 0.5));
        run.crop = clippedTo(grownBy(run.ink, margin), image.width, image.height);
        if (run.crop.width() <= 0) continue;
        const InkMask cropMask = inkWithin(image, run.crop);
        // The crop's columns over the run's own rows: the margin above and
        // below may hold the ink of the lines next to it.
        const PixelBox ownRows{run.crop.left, run.ink.top, run.crop.right, run.ink.bottom};
        run.profile = onGrid(inkProfileOf(cropMask, ownRows), grid, run.crop.left);
        run.looksLatin = ocr::looksLatin(cropMask, run.ink);
        runs.push_back(std::move(run));
      }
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
  PixelBox ink;   // what the observation reports
  PixelBox crop;  // what was read
  std::string text;
  float confidence = 0;
  // The line recognizer's characters, columns counted from the crop's left
  // (none when Tesseract read the run).
  std::vector<PlacedCharacter> characters;
  InkProfile profile;  // of the crop, for the characters' text
};

using Readings = std::vector<std::optional<ReadRun>>;

// The Tesseract engines of one model, each loaded once and lent to every
// pass that reads with that model: the pass for short words after the Latin
// one finds its engines ready instead of loading them again (about 0.1 s an
// eng engine). Loading them ahead, while the detector runs, cost more
// processor time than it saved wall time (a fifth more on pages).
class TesseractEngines {
 public:
  TesseractEngines(std::string model, bool languageCorrection)
      : model_(std::move(model)), languageCorrection_(languageCorrection) {}
  TesseractEngines(const TesseractEngines&) = delete;
  TesseractEngines& operator=(const TesseractEngines&) = delete;

  // An engine for one reading thread: one given back, else one loaded now.
  // None when the engine cannot start.
  std::unique_ptr<TesseractLineReader> borrow() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<TesseractLineReader> engine = std::move(idle_.back());
        idle_.pop_back();
        return engine;
      }
    }
    return TesseractLineReader::load(kTesseractModelDirectory, model_, languageCorrection_);
  }

  void giveBack(std::unique_ptr<TesseractLineReader> engine) {
    if (!engine) return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(engine));
  }

  // Every engine is unloaded: their memory goes to the passes that come
  // after. Called while no pass reads.
  void unload() { idle_.clear(); }

 private:
  const std::string model_;
  const bool languageCorrection_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TesseractLineReader>> idle_;
};

// How many engines a pass over `lines` lines reads with: one for every
// kLinesPerTesseractReader lines, at most kMostTesseractReaders.
unsigned tesseractReadersFor(std::size_t lines) {
  return static_cast<unsigned>(std::clamp<std::size_t>(
      lines / kLinesPerTesseractReader, 1, std::min(kMostTesseractReaders, usableCores())));
}

// Calls `readOne(reader, index)` for each of `indices` on up to
// kMostTesseractReaders threads, each with an engine of `engines` of its own.
template <typename ReadOne>
void readWithTesseract(const std::vector<std::size_t>& indices, TesseractEngines& engines,
                       ReadOne readOne) {
  if (indices.empty()) return;
  std::atomic<std::size_t> next{0};
  onThreads(
      tesseractReadersFor(indices.size()),
      [&] {
        std::unique_ptr<TesseractLineReader> reader = engines.borrow();
        if (!reader) return;
        for (std::size_t i; (i = next++) < indices.size();) readOne(*reader, indices[i]);
        engines.giveBack(std::move(reader));
      },
      [&] { next = indices.size(); });
}

// Every run of `latin` that the eng model reads confidently as Latin text.
void readLatinRuns(Readings& read, const RgbImage& image, const std::vector<Run>& runs,
                   const std::vector<std::size_t>& latin, TesseractEngines& engines) {
  readWithTesseract(latin, engines, [&](TesseractLineReader& reader, std::size_t r) {
    const InkProfile& profile = runs[r].profile;
    if (auto line = reader.readConfidentLatin(image, runs[r].crop,
                                              profile.cellPitch > 0 ? &profile : nullptr)) {
      read[r] = ReadRun{runs[r].ink, runs[r].crop, std::move(line->text), line->confidence, {}, {}};
    }
  });
}

// A run the line recognizer read, as one reading for each of its cells
// (most runs have one), each with the ink box of its characters.
std::vector<ReadRun> cellsOf(const RgbImage& image, const Run& run,
                             const std::vector<PlacedCharacter>& characters, float confidenceSum) {
  std::vector<std::size_t> starts = cellStarts(characters, run.profile);
  starts.insert(starts.begin(), 0);
  starts.push_back(characters.size());
  std::vector<ReadRun> cells;
  const float confidence = confidenceSum / static_cast<float>(characters.size());
  if (starts.size() == 2) {
    cells.push_back({run.ink, run.crop, spacedText(characters, run.profile), confidence, characters,
                     run.profile});
    return cells;
  }
  const InkMask mask = inkWithin(image, run.crop);
  for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
    const std::vector<PlacedCharacter> own(characters.begin() + starts[c],
                                           characters.begin() + starts[c + 1]);
    // The cell's columns reach halfway into the blanks on either side.
    const int left = c == 0
                         ? run.crop.left
                         : run.crop.left + (characters[starts[c] - 1].right + own.front().left) / 2;
    const int right = c + 2 == starts.size()
                          ? run.crop.right
                          : run.crop.left + (own.back().right + characters[starts[c + 1]].left) / 2;
    PixelBox columns{left, run.ink.top, right, run.ink.bottom};
    PixelBox ink = lineInkBox(mask, columns);
    ink.left = std::max(ink.left, left);
    ink.right = std::min(ink.right, right);
    if (ink.width() <= 0) continue;
    std::vector<PlacedCharacter> shifted = own;
    for (PlacedCharacter& character : shifted) {
      character.left -= left - run.crop.left;
      character.right -= left - run.crop.left;
    }
    const PixelBox crop{left, run.crop.top, right, run.crop.bottom};
    InkProfile profile = sliceOf(run.profile, left - run.crop.left, right - run.crop.left);
    std::string text = spacedText(shifted, profile);
    cells.push_back(
        {ink, crop, std::move(text), confidence, std::move(shifted), std::move(profile)});
  }
  return cells;
}

// What the line recognizer read in each run: its characters (columns
// counted from the run's crop) and the sum of their probabilities.
struct RecognizedRun {
  std::vector<PlacedCharacter> characters;
  float confidenceSum = 0;
};

// The runs `which` read by the line recognizer, in pieces where a run is
// longer than one input.
std::map<std::size_t, RecognizedRun> recognizedRuns(PpOcrEngine& engine, const RgbImage& image,
                                                    const std::vector<Run>& runs,
                                                    const std::vector<std::size_t>& which) {
  std::vector<LinePiece> pieces;
  std::vector<std::size_t> runOfPiece;
  for (const std::size_t r : which) {
    for (const PixelBox& piece : piecesOf(runs[r], engine.widestPiece(runs[r].crop.height()))) {
      pieces.push_back({piece});
      runOfPiece.push_back(r);
    }
  }
  const std::vector<PieceReading> readings = engine.read(image, pieces);
  std::map<std::size_t, RecognizedRun> recognized;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::size_t r = runOfPiece[p];
    const int offset = pieces[p].box.left - runs[r].crop.left;
    for (PlacedCharacter character : readings[p].characters) {
      character.left += offset;
      character.right += offset;
      recognized[r].characters.push_back(std::move(character));
      recognized[r].confidenceSum += readings[p].confidence;
    }
  }
  return recognized;
}

// Whether the recognizer read a short Latin word with a letter whose two
// cases differ only in size (c, o, s, v, w, x, z): it writes Off as off.
// Such a word of capitals and tall letters does not look Latin by its ink,
// so Tesseract, which tells the cases apart, reads it too.
bool isShortWordOfEitherCase(const std::vector<PlacedCharacter>& characters) {
  constexpr std::size_t kShortWord = 6;
  if (characters.empty() || characters.size() > kShortWord) return false;
  bool eitherCase = false;
  for (const PlacedCharacter& character : characters) {
    if (character.text.size() != 1 || !std::isalpha(static_cast<unsigned char>(character.text[0])))
      return false;
    const char small =
        static_cast<char>(std::tolower(static_cast<unsigned char>(character.text[0])));
    eitherCase = eitherCase || std::string_view("covswxz").find(small) != std::string_view::npos;
  }
  return eitherCase;
}

// Whether `text` is the characters' text, letters compared in either case.
bool sameButForCase(const std::string& text, const std::vector<PlacedCharacter>& characters) {
  std::string read;
  for (const PlacedCharacter& character : characters) read += character.text;
  return text.size() == read.size() &&
         std::equal(text.begin(), text.end(), read.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Each quote mark of a run's characters in the form its ink shows: the
// recognizer, trained on Chinese text, writes curly quotes for straight ones.
void settleQuotes(std::vector<PlacedCharacter>& characters, const RgbImage& image, const Run& run) {
  for (PlacedCharacter& character : characters) {
    const int strokes = quoteStrokes(character.text);
    if (strokes == 0) continue;
    const QuoteShape shape = quoteShapeAt(image, run.ink, run.crop.left + character.left,
                                          run.crop.left + character.right, strokes);
    character.text = quoteInShape(character.text, shape);
  }
}

// Whether a reading of a run on a terminal's grid has as many characters
// and spaces as the run's cells (always true off a grid).
bool fitsItsCells(const ReadRun& reading, const Run& run) {
  const int length = lengthOnGrid(run.profile);
  return length == 0 || static_cast<int>(utf8Characters(reading.text).size()) == length;
}

// Every run read: those that look Latin by Tesseract's eng model (on its
// threads) while the line recognizer reads the others; then by the line
// recognizer the Latin runs Tesseract could not read, and those whose
// reading has a word with a look-alike character of the other kind, where
// the recognizer's character is kept (it reads each from its shape, where
// Tesseract's dictionary turns digits into letters: 0K for OK). The cells
// after the first of a run come after the runs.
Readings readRuns(PpOcrEngine& engine, const RgbImage& image, const std::vector<Run>& runs,
                  TesseractEngines* latinEngines) {
  const bool latinFirst = latinEngines != nullptr;
  Readings read(runs.size());
  std::vector<std::size_t> latin, other;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    (latinFirst && runs[r].looksLatin ? latin : other).push_back(r);
  }
  std::map<std::size_t, RecognizedRun> recognized;
  {
    auto latinPass = std::async(std::launch::async, [&] {
      if (latinFirst) readLatinRuns(read, image, runs, latin, *latinEngines);
      std::vector<std::size_t> again;
      for (const std::size_t r : latin) {
        if (!read[r] || hasWordOfBothKinds(read[r]->text) || !fitsItsCells(*read[r], runs[r]))
          again.push_back(r);
      }
      return recognizedRuns(engine, image, runs, again);
    });
    recognized = recognizedRuns(engine, image, runs, other);
    recognized.merge(latinPass.get());
  }
  if (latinFirst) {
    std::vector<std::size_t> shortWords;
    for (const std::size_t r : other) {
      const auto found = recognized.find(r);
      if (found != recognized.end() && isShortWordOfEitherCase(found->second.characters))
        shortWords.push_back(r);
    }
    readLatinRuns(read, image, runs, shortWords, *latinEngines);
    // Only the case is taken from Tesseract: it misreads letters of short
    // words more often than the recognizer does (src as sre).
    for (const std::size_t r : shortWords) {
      if (read[r] && !sameButForCase(read[r]->text, recognized[r].characters)) read[r].reset();
    }
  }
  std::vector<ReadRun> moreCells;
  for (auto& [r, run] : recognized) {
    settleLookAlikes(run.characters);
    settleQuotes(run.characters, image, runs[r]);
    // The recognizer's cells, made only where its reading may be kept: on a
    // terminal's grid it wins where it has as many characters and spaces as
    // the cells show and Tesseract's has not (it drops a bracket it takes
    // for an icon, joins 0.1 s into 0.15).
    std::vector<ReadRun> cells;
    if (!read[r] || !fitsItsCells(*read[r], runs[r])) {
      cells = cellsOf(image, runs[r], run.characters, run.confidenceSum);
      if (read[r] && cells.size() == 1 && fitsItsCells(cells.front(), runs[r])) read[r].reset();
    }
    if (read[r]) {
      read[r]->text = withLookAlikesFrom(read[r]->text, run.characters);
      continue;
    }
    for (ReadRun& cell : cells) {
      if (!read[r]) {
        read[r] = std::move(cell);
      } else {
        moreCells.push_back(std::move(cell));
      }
    }
  }
  for (ReadRun& cell : moreCells) read.push_back(std::move(cell));
  return read;
}

// The script tables the choice of script reads, each character looked up
// once. Not thread-safe: the choice is made on one thread.
ChineseScriptTables scriptTablesFor(const PpOcrEngine& engine) {
  const auto cached = [](std::string (*convert)(const std::string&)) {
    return [convert, known = std::make_shared<std::unordered_map<std::string, std::string>>()](
               const std::string& text) {
      const auto found = known->find(text);
      if (found != known->end()) return found->second;
      return known->emplace(text, convert(text)).first->second;
    };
  };
  return {cached(simplifiedFormsOf), cached(traditionalFormsOf),
          [&engine](const std::string& character) { return engine.reads(character); }};
}

// Lines in traditional Chinese, as the script choice tells them, read again
// with Tesseract's traditional model, which knows the characters the line
// recognizer lacks; each line's text is then its first reading in
// traditional forms, with those characters from the second.
void readTraditionalLinesAgain(Readings& read, const PpOcrEngine& engine, const RgbImage& image,
                               const std::vector<Run>& runs, const ModelSelection& selection,
                               bool languageCorrection) {
  if (!selects(selection, kTraditionalModel)) return;
  const ChineseScriptTables tables = scriptTablesFor(engine);
  std::vector<std::size_t> chinese;
  std::vector<ScriptVotes> votes;
  std::vector<PixelBox> boxes;
  for (std::size_t r = 0; r < read.size(); ++r) {
    if (!read[r] || read[r]->characters.empty() || !containsHan(read[r]->text)) continue;
    chinese.push_back(r);
    votes.push_back(scriptVotesOf(read[r]->characters, tables));
    boxes.push_back(read[r]->ink);
  }
  const std::vector<bool> traditional = traditionalLines(votes, boxes);
  std::vector<std::size_t> again;
  for (std::size_t k = 0; k < chinese.size(); ++k) {
    if (traditional[k]) again.push_back(chinese[k]);
  }
  // On a page with traditional lines, the runs the recognizer gave up (it
  // drops a short line of characters it lacks: 編譯) are the traditional
  // model's when it reads Chinese characters there with confidence.
  std::vector<std::size_t> unread;
  if (!again.empty()) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
      if (!read[r] && !runs[r].looksLatin) unread.push_back(r);
    }
  }
  std::vector<std::size_t> toRead = again;
  toRead.insert(toRead.end(), unread.begin(), unread.end());
  std::vector<std::string> secondReading(read.size());
  std::vector<float> secondConfidence(read.size());
  TesseractEngines engines(kTraditionalModel, languageCorrection);
  readWithTesseract(toRead, engines, [&](TesseractLineReader& reader, std::size_t r) {
    if (auto line = reader.read(image, read[r] ? read[r]->crop : runs[r].crop)) {
      secondReading[r] = std::move(line->text);
      secondConfidence[r] = line->confidence;
    }
  });
  constexpr float kConfidentAlone = 0.8f;
  for (const std::size_t r : unread) {
    const std::vector<std::string> characters = utf8Characters(secondReading[r]);
    if (characters.empty() || secondConfidence[r] < kConfidentAlone ||
        !std::all_of(characters.begin(), characters.end(),
                     [](const std::string& c) { return containsHan(c); }))
      continue;
    read[r] = ReadRun{runs[r].ink,         runs[r].crop, secondReading[r],
                      secondConfidence[r], {},           runs[r].profile};
  }
  for (const std::size_t r : again) {
    ReadRun& run = *read[r];
    if (withCentredMarks(run.characters)) run.text = spacedText(run.characters, run.profile);
    run.text = traditionalReading(run.text, run.characters, secondReading[r], tables);
  }
}

// The ink height of the tallest reading of two characters or more beside
// `box` on its row: the text a lone mark there is measured against (0 when
// the row has none).
int rowTextHeight(const Readings& read, const PixelBox& box) {
  int tallest = 0;
  for (const std::optional<ReadRun>& other : read) {
    if (!other || other->ink == box || utf8Characters(other->text).size() < 2) continue;
    const PixelBox& ink = other->ink;
    const int overlap = std::min(ink.bottom, box.bottom) - std::max(ink.top, box.top);
    if (2 * overlap >= std::min(ink.height(), box.height()))
      tallest = std::max(tallest, ink.height());
  }
  return tallest;
}

// Whether a run read as one character is a widget (see isControl): its ink
// is looked at close around it, where the background is the widget's own
// (a tick on a filled box, a cross on a title bar), and again with a
// margin as wide as it is high, where the whole of a ring the line's rows
// cut short, or the box around a tick, comes in.
bool isLoneControl(const RgbImage& image, const ReadRun& run, const std::string& character,
                   int rowHeight) {
  const int height = std::max(1, run.ink.height());
  for (const int margin : {std::max(2, height / 4), height}) {
    const PixelBox region = clippedTo(grownBy(run.ink, margin), image.width, image.height);
    if (region.width() <= 0) continue;
    const InkMask mask = inkWithin(image, region);
    InkShape shape = shapeMeeting(mask, run.ink);
    if (isControl(character, shape, rowHeight)) return true;
  }
  return false;
}

// The character a lone reading stands for when it is text: the recognizer
// reads the Chinese word 口 drawn alone as the white square □ it also saw
// there as 口.
std::string loneCharacterAsText(const ReadRun& run, const std::string& character) {
  if (character != "□" || run.characters.size() != 1) return run.text;
  for (const auto& [other, probability] : run.characters.front().alternatives) {
    if (other == "口" && probability >= kSeenAsAlternative) return other;
  }
  return run.text;
}

std::vector<Observation> observationsOf(const Readings& read, const RgbImage& image) {
  std::vector<PlacedText> lines;
  std::vector<float> confidences;
  for (const std::optional<ReadRun>& reading : read) {
    if (!reading) continue;
    const ReadRun& run = *reading;
    if (isPlainNoise(run.text, run.ink, run.confidence)) continue;
    std::string text = run.text;
    const std::vector<std::string> characters = withoutSpaces(utf8Characters(run.text)).characters;
    if (characters.size() == 1) {
      if (isLoneControl(image, run, characters.front(), rowTextHeight(read, run.ink))) continue;
      text = loneCharacterAsText(run, characters.front());
    }
    lines.push_back({withWordsOfOneKind(text), run.ink});
    confidences.push_back(run.confidence);
  }
  settleLoneZeros(lines);
  std::vector<Observation> observations;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    observations.push_back(Observation{ObservationKind::recognizedText,
                                       normalizedLowerLeft(lines[i].box, image.width, image.height),
                                       {RecognizedText{lines[i].text, confidences[i]}}});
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
  PpOcrEngine::prepareProcess();
  TesseractEngines latinEngines(kLatinModel, languageCorrection);
  try {
    const bool latinFirst = selects(selection, kLatinModel);
    engine = PpOcrEngine::load(recognitionModelDirectory(), image.width() * image.height());
    // Open Chinese Convert's tables open while the lines are found. The
    // Tesseract engines load only once lines need them: loading them
    // alongside the models slowed everything else more than it saved.
    std::future<void> scriptTables;
    if (selects(selection, kTraditionalModel)) {
      scriptTables = std::async(std::launch::async, loadChineseScriptTables);
    }
    const RgbImage rgb = rgbPixelsOf(image.native());
    const std::vector<Run> runs = runsOf(rgb, withOverlapsJoined(engine->detect(rgb)));
    Readings read = readRuns(*engine, rgb, runs, latinFirst ? &latinEngines : nullptr);
    latinEngines.unload();
    readTraditionalLinesAgain(read, *engine, rgb, runs, selection, languageCorrection);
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
