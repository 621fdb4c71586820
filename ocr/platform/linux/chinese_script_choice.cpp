#include "platform/linux/chinese_script_choice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {
namespace {

// A traditional glyph read as its simplified form leaves the traditional
// form (when the recognizer has it) a fifth of the probability at half of
// the characters, and at least 0.08 at three in four; a simplified glyph
// leaves it under 0.006 at 99 in 100 (measured on browser pages and GTK
// windows in both scripts). In between a character says nothing.
constexpr float kTraditionalFormSeen = 0.05f;
constexpr float kTraditionalFormUnseen = 0.005f;
// A simplified form whose traditional form the recognizer lacks is written
// with a probability of 0.998 or more at three in four characters of
// simplified text, under 0.95 at only 3 in 1000; the traditional glyph
// brings it under 0.95 at two characters in three, and leaves it at 0.998
// or more at one in 40.
constexpr float kUnknownFormDoubted = 0.95f;
constexpr float kUnknownFormSure = 0.998f;
// A character the recognizer wrote with less than kDoubted, beside another
// it saw with at least kNearlyAsWell (and a third of the first); one it
// wrote with less than kHardlyBelieved, where the traditional model read
// something else.
constexpr float kDoubted = 0.7f;
constexpr float kNearlyAsWell = 0.1f;
constexpr float kHardlyBelieved = 0.3f;

// How many of the nearest lines with votes decide a line without any.
constexpr std::size_t kNeighboursAsked = 3;

bool isHanCharacter(const std::string& character) { return containsHan(character); }

// How far apart two boxes are: the gap between them, zero when they meet.
double gapBetween(const PixelBox& a, const PixelBox& b) {
  const double dx = std::max({0, a.left - b.right, b.left - a.right});
  const double dy = std::max({0, a.top - b.bottom, b.top - a.bottom});
  return std::hypot(dx, dy);
}

// Whether the recognizer saw `other` among its next choices for `character`.
bool alsoSeen(const PlacedCharacter& character, const std::string& other,
              float atLeast = kSeenAsAlternative) {
  return std::any_of(character.alternatives.begin(), character.alternatives.end(),
                     [&](const auto& a) { return a.first == other && a.second >= atLeast; });
}

}  // namespace

ScriptVotes scriptVotesOf(const std::vector<PlacedCharacter>& characters,
                          const ChineseScriptTables& tables) {
  ScriptVotes votes;
  for (const PlacedCharacter& character : characters) {
    if (!isHanCharacter(character.text)) continue;
    if (tables.simplified(character.text) != character.text) {
      ++votes.traditional;
      continue;
    }
    const std::string traditional = tables.traditional(character.text);
    if (traditional == character.text) continue;
    if (!tables.recognizerWrites(traditional)) {
      if (character.probability < kUnknownFormDoubted) ++votes.traditional;
      if (character.probability >= kUnknownFormSure) ++votes.simplified;
      continue;
    }
    float seen = 0;
    for (const auto& [other, probability] : character.alternatives) {
      if (other != character.text && tables.simplified(other) == character.text)
        seen = std::max(seen, probability);
    }
    if (seen >= kTraditionalFormSeen) ++votes.traditional;
    if (seen < kTraditionalFormUnseen) ++votes.simplified;
  }
  return votes;
}

std::vector<bool> traditionalLines(const std::vector<ScriptVotes>& votes,
                                   const std::vector<PixelBox>& boxes) {
  std::vector<bool> traditional(votes.size(), false);
  std::vector<std::size_t> decided;
  for (std::size_t i = 0; i < votes.size(); ++i) {
    if (votes[i].traditional == votes[i].simplified) continue;
    traditional[i] = votes[i].traditional > votes[i].simplified;
    decided.push_back(i);
  }
  for (std::size_t i = 0; i < votes.size(); ++i) {
    if (votes[i].traditional != votes[i].simplified) continue;
    std::vector<std::size_t> nearest = decided;
    const std::size_t asked = std::min(kNeighboursAsked, nearest.size());
    std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(asked),
                      nearest.end(), [&](std::size_t a, std::size_t b) {
                        return gapBetween(boxes[i], boxes[a]) < gapBetween(boxes[i], boxes[b]);
                      });
    // Each neighbour counts the less the farther away it is, in line heights.
    const double height = std::max(1, boxes[i].height());
    double saying = 0;
    for (std::size_t k = 0; k < asked; ++k) {
      const double weight = 1 / (1 + gapBetween(boxes[i], boxes[nearest[k]]) / height);
      saying += traditional[nearest[k]] ? weight : -weight;
    }
    traditional[i] = saying > 0;
  }
  return traditional;
}

bool withCentredMarks(std::vector<PlacedCharacter>& characters) {
  static const std::vector<std::string> kCentredMarks = {"。", "，", "、"};
  static const std::vector<std::string> kLookAlikes = {"·", "°", "’",  "'", "‘", "`",
                                                       "o", "○", "・", ".", ","};
  bool changed = false;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    PlacedCharacter& character = characters[i];
    if (std::find(kLookAlikes.begin(), kLookAlikes.end(), character.text) == kLookAlikes.end())
      continue;
    const bool besideHan = (i > 0 && isHanCharacter(characters[i - 1].text)) ||
                           (i + 1 < characters.size() && isHanCharacter(characters[i + 1].text));
    if (!besideHan) continue;
    const std::pair<std::string, float>* likeliest = nullptr;
    for (const auto& alternative : character.alternatives) {
      const bool centred = std::find(kCentredMarks.begin(), kCentredMarks.end(),
                                     alternative.first) != kCentredMarks.end();
      if (centred && alternative.second >= kSeenAsAlternative &&
          (likeliest == nullptr || alternative.second > likeliest->second))
        likeliest = &alternative;
    }
    if (likeliest == nullptr) continue;
    character.text = likeliest->first;
    changed = true;
  }
  return changed;
}

std::string traditionalReading(const std::string& first,
                               const std::vector<PlacedCharacter>& characters,
                               const std::string& again, const ChineseScriptTables& tables) {
  std::vector<std::string> all = utf8Characters(tables.traditional(first));
  const std::vector<std::string> original = utf8Characters(first);
  // The characters compared: the first reading's, spaces left out (the two
  // readers put them in different places); the second's Han characters.
  WithoutSpaces unspaced = withoutSpaces(all);
  std::vector<std::string>& mine = unspaced.characters;
  const std::vector<std::size_t>& placeOf = unspaced.placeOf;  // of each in `all`
  std::vector<std::string> theirs;
  // The recognizer's characters are those of its text without the spaces,
  // unless conversion changed their number.
  std::vector<const PlacedCharacter*> seenAt;
  for (const PlacedCharacter& character : characters) {
    if (!character.text.empty() && character.text != " ") seenAt.push_back(&character);
  }
  if (seenAt.size() != mine.size() || original.size() != all.size())
    seenAt.assign(mine.size(), nullptr);
  for (std::size_t k = 0; k < mine.size(); ++k) {
    if (seenAt[k] == nullptr) continue;
    const PlacedCharacter& character = *seenAt[k];
    std::string& here = all[placeOf[k]];
    // A character that is the same in both scripts (台), which the tables
    // would still change, stays when the recognizer, which has the other
    // form, did not see it at all.
    if (here != original[placeOf[k]] && tables.recognizerWrites(here) &&
        !alsoSeen(character, here, kTraditionalFormUnseen)) {
      here = original[placeOf[k]];
    }
    // A traditional character the recognizer saw nearly as well as the
    // simplified or common one it wrote, where it doubted that one: the
    // glyph is traditional, and the form it wrote may stand for another.
    if (character.probability < kDoubted && isHanCharacter(character.text) &&
        tables.simplified(character.text) == character.text) {
      for (const auto& [other, probability] : character.alternatives) {
        if (probability >= std::max(kNearlyAsWell, character.probability / 3) &&
            tables.simplified(other) != other &&
            tables.simplified(other) != tables.simplified(character.text)) {
          here = other;
          break;
        }
      }
    }
    mine[k] = here;
  }
  for (std::string& character : utf8Characters(again)) {
    if (character != " ") theirs.push_back(std::move(character));
  }
  // What goes before each character of `all` (and at its end), and what
  // replaces it.
  std::vector<std::string> before(all.size() + 1), replaced = all;
  for (const CharacterEdit& edit : alignment(mine, theirs)) {
    const int i = edit.from, j = edit.to;
    if (edit.kind == CharacterEdit::same || edit.kind == CharacterEdit::remove) continue;
    const std::string& theirsHere = theirs[j];
    if (!isHanCharacter(theirsHere)) continue;
    if (edit.kind == CharacterEdit::substitute) {
      const std::string& mineHere = mine[i];
      const bool variant =
          isHanCharacter(mineHere) && tables.simplified(theirsHere) == tables.simplified(mineHere);
      // A simplified form from the traditional model is no correction.
      const bool traditionalForm = tables.traditional(theirsHere) == theirsHere;
      // The recognizer saw the character, or its simplified form.
      const bool seen =
          seenAt[i] != nullptr &&
          (alsoSeen(*seenAt[i], theirsHere) || alsoSeen(*seenAt[i], tables.simplified(theirsHere)));
      const bool doubted = seenAt[i] != nullptr && seenAt[i]->probability < kHardlyBelieved;
      if (traditionalForm && (variant || seen || doubted || !tables.recognizerWrites(theirsHere)))
        replaced[placeOf[i]] = theirsHere;
    } else {
      // A character the recognizer dropped (it drops more of the traditional
      // ones than the traditional model does), inserted after mine[i] (i is
      // the character before, -1 at the start).
      before[i + 1 < static_cast<int>(placeOf.size()) ? placeOf[i + 1] : all.size()] += theirsHere;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < all.size(); ++i) text += before[i] + replaced[i];
  return text + before[all.size()];
}

}  // namespace tarnwick::ocr
