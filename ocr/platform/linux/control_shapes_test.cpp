/*
 * Checks how the shape of a piece of ink, the text it was read as and the height of its row's text
 * decide whether it is a widget or a character. Pictures drawn as rows of text become an InkMask,
 * shapeMeeting picks out the ink, and controlShapeOf and isControl judge it. The table gives some
 * pictures more than once, with other readings or heights, so the same ink can be a control in one
 * case and text in another. A separate test covers a box that holds just part of the ink.
 */
#include "platform/linux/control_shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::ocr {
namespace {

// A mask drawn in rows of '#' (ink) and '.', over the whole of its region.
InkMask drawn(const std::vector<std::string>& rows) {
  // The first row sets the width, so there must be at least one row and all must be equally long:
  // at() finds a pixel by row times width, and a short row would shift those after it.
  InkMask mask{{0, 0, static_cast<int>(rows.front().size()), static_cast<int>(rows.size())}, {}};
  for (const std::string& row : rows) {
    for (const char c : row) mask.ink.push_back(c == '#');
  }
  return mask;
}

InkShape shapeOf(const std::vector<std::string>& rows) {
  const InkMask mask = drawn(rows);
  return shapeMeeting(mask, mask.region);
}

// Masks as the helper sees them on screenshots (dumped from the fixtures
// and the bench's pages).
const std::vector<std::string> kRadio = {
    "....#######....", "..###########..", ".####.....####.", ".###.......###.", "###.........###",
    "##...........##", "##...........##", "##...........##", "##...........##", "###.........###",
    ".###.......###.", ".####.....####.", "..###########..", "....#######....",
};
// The dot does not touch the ring, not even at a corner, so the ink is in two separate pieces. The
// last column is blank, which leaves ink 15 wide in a picture of 16.
const std::vector<std::string> kChosenRadio = {
    "....#######.....", "...#########....", "..####...####...", ".###.......###..",
    ".##.........##..", "##....####...##.", "##...######..##.", "##...######..##.",
    "##...######..##.", "##...######..##.", "###...####..###.", ".###.......###..",
    "..###.....###...", "...#########....",
};
const std::vector<std::string> kTrafficLight = {
    "...######...", ".##########.", ".##########.", "############", "############", "############",
    "############", "############", ".##########.", ".##########.", "...######...",
};
const std::vector<std::string> kSidebarIcon = {
    "..#################..", ".###################.", ".##...............##.",
    "##.................##", "##.................##", "##.................##",
    "##.................##", "##.................##", "##.................##",
    "##.................##", "##.................##", "##.................##",
    "##.................##", "##.................##", "##.................##",
    "##.................##", "##.................##", ".##...............##.",
    ".###################.", "...#################.",
};
// A closed outline, mostly one pixel thick. kKou is much like it except for the sides that run on
// below its base, and is expected to have no control shape.
const std::vector<std::string> kMaximise = {
    "###########", "#.........#", "#.........#", "#.........#", "#.........#", "#.........#",
    "#.........#", "#.........#", "#.........#", "##........#", "###########",
};
// The tick is the blank part, a gap cut into a solid block.
const std::vector<std::string> kTickedBox = {
    ".##############.", "################", "################", "#############.##",
    "############..##", "###########...##", "####.#####...###", "###...###...####",
    "####...#...#####", "#####.....######", "######...#######", "#######.########",
    "################", "################", ".##############.",
};
// The strokes are one pixel thick and their pixels meet only at corners, so the cross is one piece
// only if diagonal neighbours count as joined.
const std::vector<std::string> kClose = {
    "#.......#", ".#.....#.", "..#...#..", "...#.#...", "....#....",
    "...#.#...", "..#...#..", ".#.....#.", "#.......#",
};
const std::vector<std::string> kBoldClose = {
    ".#........#.", "###......###", ".###....###.", "..###..###..", "...######...", "....####....",
    "....####....", "...######...", "..###..###..", ".###....###.", "###......###", ".#........#.",
};
const std::vector<std::string> kBoldSmallClose = {
    "##....##", "###..###", ".######.", "..####..", "..####..", ".######.", "###..###", "##....##",
};
// A window's close button drawn on a circle of the bar's accent.
const std::vector<std::string> kCloseOnCircle = {
    ".#....#.", "###..###", ".######.", "..####..", "..####..", ".######.", "###..###", ".#....#.",
};
// The blank in the middle is shut in by ink on all sides, in a track 27 wide and 10 high.
const std::vector<std::string> kSwitch = {
    "....###################....", "..#######################..", ".##########....###########.",
    "##########......###########", "#########........##########", "#########........##########",
    "##########......###########", ".##########....###########.", "..#######################..",
    "....###################....",
};
// Four cases share this bar of 10 by 3; just the reading and the row's text height change between
// them.
const std::vector<std::string> kMinimise = {"##########", "##########", "##########"};
// Glyphs of text that look like them.
const std::vector<std::string> kSmallO = {
    "..####.", ".##.##.", "##...##", "##....#", "##....#", "##...##", ".#...#.", "..####.",
};
const std::vector<std::string> kZero = {
    "..###..", ".#..##.", "##...##", "##...##", "#....##",
    "#....##", "##...##", "##...##", ".#..##.", "..###..",
};
// This letter is expected to be a ring, as the radio button is, so the shape alone cannot separate
// them. The letter is 11 high in a row of 13, the button 14 high in a row of 15.
const std::vector<std::string> kCapitalO = {
    "...#####...", "..###.###..", ".##.....##.", "##.......##", "##.......##", "##.......##",
    "##.......##", "##.......##", ".##.....##.", "..###.###..", "...#####...",
};
const std::vector<std::string> kKou = {
    // 口 of a CJK face: its sides run past its base
    "##########", "#........#", "#........#", "#........#", "#........#", "#........#",
    "#........#", "#........#", "#........#", "##########", "#........#", "#........#",
};
const std::vector<std::string> kHui = {
    // 回
    "############", "#..........#", "#..........#", "#..######..#", "#..#....#..#",
    "#..#....#..#", "#..#....#..#", "#..#....#..#", "#..######..#", "#..........#",
    "#..........#", "############", "#..........#",
};
const std::vector<std::string> kLetterS = {
    ".####.", "##....", "#.....", "####..", "..####", "....##", "#...##", "#####.",
};

// One line of the table: a picture, the shape controlShapeOf must give, and the answer isControl
// must give for it with this reading and height. The picture is held by pointer, so it has to
// outlive the tests, as the constants above do.
struct Case {
  const char* what;
  const std::vector<std::string>* ink;
  ControlShape shape;
  std::string reading;
  int rowTextHeight;
  bool control;
};

class ControlShapes : public ::testing::TestWithParam<Case> {};

TEST_P(ControlShapes, TellsWidgetsFromTheCharactersTheyAreReadAs) {
  const Case& c = GetParam();
  const InkShape shape = shapeOf(*c.ink);
  EXPECT_EQ(controlShapeOf(shape), c.shape) << c.what;
  EXPECT_EQ(isControl(c.reading, shape, c.rowTextHeight), c.control) << c.what;
}

// Some cases differ in a single input to show what turns the answer: the bar read as 一 is a
// control at text heights 24 and 16 but not at 12, and at 24 it is text again when read as a dash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlShapes,
    ::testing::Values(
        Case{"radio button beside its label", &kRadio, ControlShape::ring, "O", 15, true},
        Case{"radio button alone, read as a ring", &kRadio, ControlShape::ring, "○", 0, true},
        Case{"radio button alone, read as a letter", &kRadio, ControlShape::ring, "O", 0, false},
        Case{"chosen radio button", &kChosenRadio, ControlShape::ringWithDot, "O", 0, true},
        Case{"window's coloured button", &kTrafficLight, ControlShape::disc, "●", 11, true},
        Case{"sidebar icon", &kSidebarIcon, ControlShape::outlineSquare, "0", 24, true},
        Case{"maximise button", &kMaximise, ControlShape::outlineSquare, "口", 11, true},
        Case{"ticked check box", &kTickedBox, ControlShape::filledSquare, "v", 11, true},
        Case{"close button", &kClose, ControlShape::cross, "x", 11, true},
        Case{"bold close button", &kBoldClose, ControlShape::cross, "×", 24, true},
        Case{"bold close button beside a title", &kBoldSmallClose, ControlShape::cross, "x", 16,
             true},
        Case{"close button on a circle", &kCloseOnCircle, ControlShape::cross, "×", 14, true},
        Case{"switch", &kSwitch, ControlShape::switchTrack, "0", 14, true},
        Case{"minimise button", &kMinimise, ControlShape::bar, "一", 24, true},
        Case{"minimise button beside a smaller title", &kMinimise, ControlShape::bar, "一", 16,
             true},
        Case{"Chinese 一 of its row's size", &kMinimise, ControlShape::bar, "一", 12, false},
        Case{"dash alone in a table cell", &kMinimise, ControlShape::bar, "-", 24, false},
        Case{"letter o", &kSmallO, ControlShape::none, "o", 13, false},
        Case{"digit 0", &kZero, ControlShape::none, "0", 13, false},
        Case{"capital O", &kCapitalO, ControlShape::ring, "O", 13, false},
        Case{"Chinese 口", &kKou, ControlShape::none, "口", 14, false},
        Case{"Chinese 回", &kHui, ControlShape::none, "回", 14, false},
        Case{"letter s", &kLetterS, ControlShape::none, "s", 13, false}));

TEST(ShapeMeeting, TakesTheWholeOfTheInkThatMeetsTheBox) {
  // A ring whose line box holds only its middle rows, and a letter beside
  // it that does not touch it.
  const InkMask mask = drawn({
      "..####.......",
      ".#....#......",
      "#......#..##.",
      "#......#..##.",
      ".#....#......",
      "..####.......",
  });
  // Rows 2 and 3 hold just the two sides of the ring, which join through rows outside the box. The
  // full size of 8 by 6 and the ink in row 0 show that the shape is followed beyond the box.
  const InkShape shape = shapeMeeting(mask, {0, 2, 8, 4});
  EXPECT_EQ(shape.width, 8);
  EXPECT_EQ(shape.height, 6);
  EXPECT_TRUE(shape.at(2, 0));
  // Columns 8 and 9 are the blank gap between ring and letter, so the box meets no ink and the
  // width is 0.
  EXPECT_EQ(shapeMeeting(mask, {8, 0, 10, 6}).width, 0);
}

}  // namespace
}  // namespace tarnwick::ocr
