#include "platform/linux/plain_noise.h"

#include <algorithm>
#include <iterator>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {

bool isPlainNoise(const std::string& text, const PixelBox& box, float confidence) {
  // Below this the engine's reading is garbage more often than not.
  constexpr float kHopeless = 0.25f;
  // A character is at most about one and a half line heights wide; a line
  // is at most about two characters of its own high.
  constexpr int kWidestCharacterInHeights = 3;
  constexpr int kHighestLineInCharacterWidths = 5;
  // Lower than this is a rule or a border, not text.
  constexpr int kShortestText = 6;
  std::vector<UChar32> points = codePoints(text);
  const std::size_t withSpaces = points.size();
  std::erase_if(points, isWhiteSpace);
  if (points.empty() || box.height() < kShortestText) return true;
  // A window's buttons or a menu's dots: round shapes set apart by blanks
  // (a password's dots are set solid).
  const auto round = [](UChar32 c) {
    return c == 0x25cf /* ● */ || c == 0x25cb /* ○ */ || c == 0x2022 /* • */ ||
           c == 0x2b24 /* ⬤ */ || c == 0x25c9 /* ◉ */;
  };
  if (points.size() >= 2 && withSpaces > points.size() &&
      std::all_of(points.begin(), points.end(), round))
    return true;
  // A tick or a ballot box read on its own: never text alone. (The squares
  // read as 口 or □ are told from the word 口 by their ink: control_shapes.)
  constexpr UChar32 kIconReadings[] = {0x221a /* √ */, 0x2713, 0x2714, 0x25a0, 0x2610, 0x2611};
  if (points.size() == 1 && std::find(std::begin(kIconReadings), std::end(kIconReadings),
                                      points[0]) != std::end(kIconReadings)) {
    return true;
  }
  if (confidence < kHopeless) return true;
  // Characters far wider than the line is high, or a box far higher than
  // its characters are wide, hold no line of text.
  const auto characters = static_cast<int>(points.size());
  if (box.width() > kWidestCharacterInHeights * box.height() * characters) return true;
  return characters >= 3 && box.height() * characters > kHighestLineInCharacterWidths * box.width();
}

}  // namespace tarnwick::ocr
