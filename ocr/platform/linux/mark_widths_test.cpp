#include "platform/linux/mark_widths.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/text_rules_testing.h"

namespace tarnwick::ocr {
namespace {

TEST(MarkWidths, MeasureTheLinesHanAdvanceAndLatinPitch) {
  const DrawnLine mono = drawn({han("输"), han("入"), han("欲"), letter("s"), letter("e"),
                                letter("t"), letter("x"), letter("x"), letter("x"), letter("y")});
  EXPECT_DOUBLE_EQ(hanAdvanceOf(mono.characters, mono.ink), 16);
  EXPECT_DOUBLE_EQ(latinPitchOf(mono.characters, mono.ink), 8);
  // Letters of a proportional face stand at different distances.
  const DrawnLine proportional = drawn({han("输"),
                                        han("入"),
                                        {"m", 12, 1, 11},
                                        {"i", 4, 1, 3},
                                        {"l", 4, 1, 3},
                                        {"w", 11, 1, 10},
                                        {"a", 8, 1, 7},
                                        {"i", 4, 1, 3},
                                        {"m", 12, 1, 11},
                                        {"s", 7, 1, 6}});
  EXPECT_DOUBLE_EQ(latinPitchOf(proportional.characters, proportional.ink), 0);
  // Two Han characters side by side show it by the middles of their ink;
  // one alone, or one set apart from the other by a space, does not.
  EXPECT_DOUBLE_EQ(hanAdvanceOf(proportional.characters, proportional.ink), 16);
  const DrawnLine apart = drawn({han("输"), space(), han("入"), letter("a")});
  EXPECT_DOUBLE_EQ(hanAdvanceOf(apart.characters, apart.ink), 0);
}

TEST(MarkWidths, TellAFullWidthMarkFromAnAsciiOneAndItsSpaces) {
  constexpr double kHan = 16;
  struct Case {
    const char* what;
    std::vector<Glyph> glyphs;  // the mark is the fourth character read
    char32_t form;
    double latinPitch;
    DrawnWidth expected;
  };
  const Case cases[] = {
      // Two Latin cells make one Han cell (a CJK monospace face): a colon
      // after a space stands where no full-width colon does.
      {"输入 :s",
       {han("甲"), han("输"), han("入"), space(), {":", 8, 3, 5}, letter("s")},
       U'：',
       8,
       DrawnWidth::ascii},
      // A colon at the left of its em is either a simplified full-width
      // one or an ASCII one with its space after it.
      {"输入：s",
       {han("甲"), han("输"), han("入"), {"：", 16, 3, 5}, letter("s")},
       U'：',
       8,
       DrawnWidth::either},
      // ... but one in the middle of its em is a traditional full-width one.
      {"輸入，s",
       {han("甲"), han("輸"), han("入"), {"，", 16, 7, 9}, letter("s")},
       U'，',
       8,
       DrawnWidth::fullWidth},
      // A Latin face whose cell is 0.6 of the Han one: a bracket and the
      // space before it fill 1.2 Han cells.
      {"鍵 (如",
       {han("甲"), han("按"), han("鍵"), space(10), {"(", 10, 3, 6}, han("如")},
       U'（',
       10,
       DrawnWidth::ascii},
      {"鍵（如",
       {han("甲"), han("按"), han("鍵"), {"（", 16, 11, 15}, han("如")},
       U'（',
       10,
       DrawnWidth::fullWidth},
      // The same bracket where the line shows no Latin pitch.
      {"鍵 (如, no pitch",
       {han("甲"), han("按"), han("鍵"), space(10), {"(", 10, 3, 6}, han("如")},
       U'（',
       0,
       DrawnWidth::ascii},
      // A hyphen between spaces is narrow ink however wide its room.
      {"上 - 已",
       {han("甲"), han("卡"), han("上"), space(), {"-", 8, 1, 7}, space(), han("已")},
       U'－',
       8,
       DrawnWidth::ascii},
      {"上－已",
       {han("甲"), han("卡"), han("上"), {"－", 16, 2, 14}, han("已")},
       U'－',
       8,
       DrawnWidth::fullWidth},
      // A proportional face's colon and space are narrower than an em.
      {"入: 已",
       {han("甲"), han("输"), han("入"), {":", 5, 2, 4}, space(5), han("已")},
       U'：',
       0,
       DrawnWidth::ascii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DrawnLine line = drawn(c.glyphs);
    const auto slot = markSlotOf(line.characters, 3, line.ink, kHan, c.latinPitch);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(drawnWidthOf(c.form, *slot, kHan, c.latinPitch), c.expected);
  }
}

TEST(MarkWidths, PlaceTheSpacesBesideAnAsciiMark) {
  constexpr double kHan = 16;
  const auto spacesOf = [&](const std::vector<Glyph>& glyphs, double latinPitch) {
    const DrawnLine line = drawn(glyphs);
    const auto slot = markSlotOf(line.characters, 3, line.ink, kHan, latinPitch);
    EXPECT_TRUE(slot.has_value());
    return slot ? spacesBesideOf(*slot, kHan, latinPitch) : std::nullopt;
  };
  const auto before =
      spacesOf({han("甲"), han("输"), han("入"), space(), {":", 8, 3, 5}, letter("s")}, 8);
  ASSERT_TRUE(before.has_value());
  EXPECT_TRUE(before->before);
  EXPECT_FALSE(before->after);
  const auto after =
      spacesOf({han("甲"), han("警"), han("告"), {":", 8, 3, 5}, space(), han("已")}, 8);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->before);
  EXPECT_TRUE(after->after);
  // A mark in a slot of its own cell: no space, left to the blanks.
  const auto none = spacesOf({han("甲"), han("警"), han("告"), {":", 8, 3, 5}, letter("s")}, 8);
  EXPECT_FALSE(none.has_value());
  // Without the face's pitch, ink in the middle of an em: a space on
  // either side (a proportional face's hyphen).
  const auto both =
      spacesOf({han("甲"), han("卡"), han("上"), space(5), {"-", 6, 1, 5}, space(5), han("已")}, 0);
  ASSERT_TRUE(both.has_value());
  EXPECT_TRUE(both->before && both->after);
}

TEST(MarkWidths, NeedTheInkOfTheMarkAndOfCharactersThatShowTheirCells) {
  const DrawnLine line = drawn({han("甲"), han("输"), han("入"), {"：", 16, 0, 0}, letter("s")});
  EXPECT_FALSE(markSlotOf(line.characters, 3, line.ink, 16, 8).has_value());
  const DrawnLine besideAMark =
      drawn({han("甲"), han("输"), {"\"", 8, 2, 6}, {":", 8, 3, 5}, letter("s")});
  // A mark's ink beside it tells its cell only in a monospace face.
  EXPECT_FALSE(markSlotOf(besideAMark.characters, 3, besideAMark.ink, 16, 0).has_value());
  EXPECT_TRUE(markSlotOf(besideAMark.characters, 3, besideAMark.ink, 16, 8).has_value());
  EXPECT_FALSE(markSlotOf(line.characters, 3, line.ink, 0, 8).has_value());
}

}  // namespace
}  // namespace tarnwick::ocr
