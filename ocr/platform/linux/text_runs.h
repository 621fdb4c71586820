// The geometry and text rules of the recognizer that need no engine: where
// the ink of a detected line is, where a line falls apart into separate runs
// of text, how the characters or words of a run become its text, and which
// readings are plainly noise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::ocr {

// A rectangle in image pixels, top-left origin, right and bottom exclusive.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

PixelBox unionOf(const PixelBox& a, const PixelBox& b);

// The part of `box` inside a width x height image; empty (zero width or
// height) when they do not meet.
PixelBox clippedTo(const PixelBox& box, int width, int height);

// A decoded image as 8-bit RGB, three bytes a pixel, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

// Which pixels of a region of an image are ink: those that differ clearly
// from the region's background, the colour most of its edge has. Light text
// on a dark band is ink as much as dark text on white.
struct InkMask {
  PixelBox region;        // in image pixels
  std::vector<bool> ink;  // region.width() x region.height(), rows top to bottom

  bool at(int x, int y) const {  // image pixels inside the region
    return ink[static_cast<std::size_t>(y - region.top) * region.width() + (x - region.left)];
  }
};
InkMask inkWithin(const RgbImage& image, const PixelBox& region);

// The box of the ink of one line: the rows of ink that reach into the
// detector's `core` of the line (the body of its characters) without a gap,
// and across them every column with ink. The core's own box when the mask
// has no ink there.
PixelBox lineInkBox(const InkMask& mask, const PixelBox& core);

struct ReadWord {
  std::string text;  // UTF-8
  PixelBox box;
};

// Which columns of a run's image hold ink, and how tall its ink is. On a
// page set on a grid of character cells (a terminal), the cells too: each
// `cellPitch` columns wide, one starting at column `cellOrigin` (which may
// lie outside the profile); a pitch of 0 for text set proportionally.
struct InkProfile {
  std::vector<bool> inkColumns;
  int inkHeight = 0;
  double cellPitch = 0;
  double cellOrigin = 0;
};

// The character grid of a page: cells `pitch` image columns wide, one
// starting at image column `origin`.
struct CellGrid {
  double pitch = 0;
  double origin = 0;
};

// The grid of character cells every line of a page stands on, as a terminal
// draws its text: the narrow blanks between the letters of words fall on
// cell edges shared by all lines. None for text set proportionally (or a
// page with too little text to tell). `lines` holds each line's profile
// with the image column of its first column.
std::optional<CellGrid> cellGridOf(const std::vector<std::pair<int, const InkProfile*>>& lines);

// The profile with the grid's cells, for a profile whose column 0 is image
// column `left`.
InkProfile onGrid(InkProfile profile, const std::optional<CellGrid>& grid, int left);

// The columns [first, last) of the profile, as a profile of its own (cells
// kept in place).
InkProfile sliceOf(const InkProfile& profile, int first, int last);

// How many characters of one cell a profile on a grid holds, with one space
// for each run of empty cells between them: the length the text of a Latin
// run there has. 0 without a grid.
int lengthOnGrid(const InkProfile& ink);

// Whether columns [from, to) of a profile on a grid hold `cells` whole cells
// side by side without ink: spaces a terminal printed. False without a grid.
bool holdsEmptyCells(const InkProfile& ink, int from, int to, int cells);

// The profile of the ink of `box` (inside the mask's region), columns
// counted from the box's left edge.
InkProfile inkProfileOf(const InkMask& mask, const PixelBox& box);

// Whether the ink of a line (its box inside the mask's region) looks like
// Latin text: most of it between the baseline and the x-height, where Han
// characters spread theirs over the whole height. Capitals alone look like
// Han; the answer only decides which reader tries a line first.
bool looksLatin(const InkMask& mask, const PixelBox& ink);

// The runs of one detected line, as column ranges [first, second) of its
// profile: cut at every blank far wider than a word space (on a grid, at
// blanks of three cells or more: columns a terminal's text lines up in).
std::vector<std::pair<int, int>> runsAtWideGaps(const InkProfile& ink);

// Where the cells of the lists and tables of a page start: the left edges
// (within a few pixels) that runs of at least three different rows share,
// two of them a wide gap after the run before them on their row.
// A row of a compact list whose cells stand a word space apart is found as
// one run; the rows whose cells stand apart show where its columns are.
struct Column {
  int left = 0;
  std::vector<PixelBox> cells;  // the runs that start there
};
std::vector<Column> columnStarts(const std::vector<PixelBox>& runs);

// A run (columns [first, last) of `ink`, whose column 0 is image column
// `left`, in `rows` of the image) cut where a column of `columns` with a
// cell in a neighbouring row starts after a blank of a word space at least,
// each piece two ink heights wide at least.
std::vector<std::pair<int, int>> cutAtColumns(const InkProfile& ink, int left,
                                              std::pair<int, int> run, const PixelBox& rows,
                                              const std::vector<Column>& columns);

// One character of the recognizer's greedy CTC reading: the class it chose
// (never the blank), the time steps it spans and the probability of its
// first step.
struct CtcCharacter {
  int classIndex = 0;
  int firstStep = 0;
  int lastStep = 0;
  float probability = 0;
};

// The best class at each of `steps` time steps of `classes` probabilities
// (row major), repeats merged and blanks (class 0) dropped.
std::vector<CtcCharacter> greedyCtc(std::span<const float> probabilities, int steps, int classes);

// The `count` likeliest classes other than the blank and the character's
// own over the steps of `character`, each with its highest probability
// there, likeliest first: what else the recognizer saw in those columns
// (the traditional form of a character it wrote simplified, say).
std::vector<std::pair<int, float>> alternativesOf(std::span<const float> probabilities, int classes,
                                                  const CtcCharacter& character, std::size_t count);

// A character of a line with the columns of the line's image it was read
// from; `spaceBefore` when the recognizer itself read a space before it.
struct PlacedCharacter {
  std::string text;  // UTF-8, one character
  int left = 0;
  int right = 0;
  bool spaceBefore = false;
  float probability = 0;  // of the character, at its first step
  // What else the recognizer saw there (see alternativesOf), as characters.
  std::vector<std::pair<std::string, float>> alternatives = {};
};

// An alternative with at least this probability is one the recognizer saw
// there too (where it wrote another, second choices of that weight are
// seldom noise).
constexpr float kSeenAsAlternative = 0.01f;

// The text of a line from its characters, left to right. Spaces come from
// the image: a space goes between two characters where the blank between
// them is as wide as a space, measured in the line's ink height (narrower
// between Chinese characters, which are set solid); the recognizer's own
// spaces count between Latin characters, where it keeps most of them.
std::string spacedText(const std::vector<PlacedCharacter>& characters, const InkProfile& ink);

// Where a run read as `characters` falls apart into cells of a tightly set
// list or table: the indices of the characters that start a new cell, at
// blanks beside Chinese characters far wider than a space there (the ink
// alone cannot tell them from word spaces before the script is known).
std::vector<std::size_t> cellStarts(const std::vector<PlacedCharacter>& characters,
                                    const InkProfile& ink);

// The text of one run from its words, left to right (boxes in the run's
// image). Words of Latin script are separated by one space, as the engine
// split them at spaces; next to a Chinese character a space is kept only
// where the image has a blank as wide as a space between the two words,
// since the engine cuts Chinese text into words of its own and its word
// boxes are too rough to measure gaps by.
std::string joinedText(const std::vector<ReadWord>& words, const InkProfile& ink);

// True when the text holds a Han character.
bool containsHan(const std::string& text);

// True when every character of the text is Latin script, a digit, a
// punctuation mark or a symbol: text the eng model is made for.
bool isLatinText(const std::string& text);

// The characters (code points) of UTF-8 text, each as its UTF-8 bytes.
std::vector<std::string> utf8Characters(const std::string& text);

// The characters of a text (as utf8Characters gives them) other than its
// spaces, and the place of each among all of them: two readings compared
// character by character, whose spaces fall in different places.
struct WithoutSpaces {
  std::vector<std::string> characters;
  std::vector<std::size_t> placeOf;
};
WithoutSpaces withoutSpaces(const std::vector<std::string>& characters);

// One step of turning one sequence of characters into another: the
// character `from` (an index of the first) kept, substituted or removed, or
// the character `to` (of the second) inserted after `from` (-1: at the
// start).
struct CharacterEdit {
  enum Kind { same, substitute, insert, remove } kind;
  int from;
  int to;
};

// The edits turning `from` into `to` at the least cost, in order (the
// textbook edit-distance table walked back from its end).
std::vector<CharacterEdit> alignment(const std::vector<std::string>& from,
                                     const std::vector<std::string>& to);

// Whether the text has a word of letters and digits with a character that
// looks like one of the other kind (0, 1, o, O, l, I or |): where one
// reader's look-alikes are worth checking against the other's.
bool hasWordOfBothKinds(const std::string& text);

// Tesseract's reading of a Latin run, with the line recognizer's
// character (from `recognized`) wherever the two read characters that look
// alike, a digit against a letter (0 and O or o; 1 and I, l or |), at the
// same place: the recognizer reads each from its shape, where Tesseract's
// dictionary turns digits into letters and letters into digits (0K for OK).
// Tesseract's words and spaces stay.
std::string withLookAlikesFrom(const std::string& text,
                               const std::vector<PlacedCharacter>& recognized);

// The recognizer's characters with a 0 or a 1 that starts a word of
// letters as the letter it also saw there (0K → OK, 1D → ID): a word of
// letters rarely starts with a digit that looks like one.
void settleLookAlikes(std::vector<PlacedCharacter>& characters);

// The text with each word of digits made of digits only: where a word's
// only letters look like digits (o, O, l, I, |), they are the digits
// (10ooo → 10000, 2O26 → 2026). Words with other letters (1st, B10, x86, 0K
// or 1D, which may be either) or other scripts stay as read. A theta or ø
// in a word of Latin letters and digits is a monospace face's dotted zero.
std::string withWordsOfOneKind(const std::string& text);

// True for a reading that is plainly not text: a single character in a box
// far wider than a character, a lone check box or square icon read as a
// character, round shapes set apart (a window's buttons), or garbage the
// engine itself hardly believes.
bool isPlainNoise(const std::string& text, const PixelBox& box, float confidence);

}  // namespace tarnwick::ocr
