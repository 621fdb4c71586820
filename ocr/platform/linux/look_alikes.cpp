#include "platform/linux/look_alikes.h"

#include <algorithm>
#include <cctype>

#include "platform/linux/text_characters.h"

namespace tarnwick::ocr {

namespace {

// The class of characters that look like `c` in interface fonts, or 0:
// 1 for O, o and 0, 2 for I, l, 1 and |.
int lookAlikeClass(const std::string& c) {
  if (c == "O" || c == "o" || c == "0") return 1;
  if (c == "I" || c == "l" || c == "1" || c == "|") return 2;
  return 0;
}

}  // namespace

bool hasWordOfBothKinds(const std::string& text) {
  std::string word;
  for (const char c : text + " ") {
    if (c != ' ') {
      word += c;
      continue;
    }
    const auto has = [&](int (*is)(int)) {
      return std::any_of(word.begin(), word.end(),
                         [is](char d) { return is(static_cast<unsigned char>(d)) != 0; });
    };
    const bool lookAlike = std::any_of(
        word.begin(), word.end(), [](char c) { return lookAlikeClass(std::string(1, c)) != 0; });
    if (has(std::isdigit) && has(std::isalpha) && lookAlike) return true;
    word.clear();
  }
  return false;
}

std::string withLookAlikesFrom(const std::string& text,
                               const std::vector<PlacedCharacter>& recognized) {
  std::vector<std::string> all = utf8Characters(text), theirs;
  const WithoutSpaces unspaced = withoutSpaces(all);
  const std::vector<std::string>& mine = unspaced.characters;
  const std::vector<std::size_t>& placeOf = unspaced.placeOf;
  for (const PlacedCharacter& character : recognized) {
    if (!character.text.empty() && character.text != " ") theirs.push_back(character.text);
  }
  // The word of each compared character: its first and last index in mine.
  std::vector<std::pair<std::size_t, std::size_t>> wordOf(mine.size());
  for (std::size_t k = 0, first = 0; k < mine.size(); ++k) {
    if (k > 0 && placeOf[k] != placeOf[k - 1] + 1) first = k;
    wordOf[k].first = first;
  }
  for (std::size_t k = mine.size(), last = 0; k-- > 0;) {
    if (k + 1 == mine.size() || placeOf[k + 1] != placeOf[k] + 1) last = k;
    wordOf[k].second = last;
  }
  const auto isDigit = [](const std::string& c) {
    return std::isdigit(static_cast<unsigned char>(c[0])) != 0;
  };
  const auto isLetter = [](const std::string& c) {
    return std::isalpha(static_cast<unsigned char>(c[0])) != 0;
  };
  // Whether another character of k's word is a digit (or a letter).
  const auto wordHasOther = [&](std::size_t k, auto is) {
    for (std::size_t o = wordOf[k].first; o <= wordOf[k].second; ++o) {
      if (o != k && is(mine[o])) return true;
    }
    return false;
  };
  for (const CharacterEdit& edit : alignment(mine, theirs)) {
    if (edit.kind != CharacterEdit::substitute) continue;
    // Only a digit against a letter (neither reader tells O from o by its
    // shape alone, nor I from l in most interface fonts), and only where the
    // word has another of the recognizer's kind: a digit in a word with
    // digits (prcl0 → prc10), a letter in a word with letters (0K → OK),
    // not IO → 10.
    const std::string &a = mine[edit.from], &b = theirs[edit.to];
    const int kind = lookAlikeClass(a);
    if (kind == 0 || kind != lookAlikeClass(b) || isDigit(a) == isDigit(b)) continue;
    const auto k = static_cast<std::size_t>(edit.from);
    if (isDigit(b) ? wordHasOther(k, isDigit) : wordHasOther(k, isLetter)) all[placeOf[k]] = b;
  }
  std::string result;
  for (const std::string& character : all) result += character;
  return result;
}

namespace {

// A word's characters made to agree: see withWordsOfOneKind. Punctuation
// inside the word (10,000, 2026/12/18) is neither letter nor digit.
void makeOfOneKind(std::string& word) {
  // A slashed or dotted zero (monospace faces draw one) read as a Greek
  // theta or a Scandinavian o, in a word of Latin letters and digits.
  const std::vector<std::string> characters = utf8Characters(word);
  const auto isZeroLookAlike = [](const std::string& c) {
    return c == "θ" || c == "Θ" || c == "ø" || c == "Ø";
  };
  const bool latinOtherwise =
      std::all_of(characters.begin(), characters.end(),
                  [&](const std::string& c) { return isZeroLookAlike(c) || c.size() == 1; }) &&
      std::any_of(characters.begin(), characters.end(), [](const std::string& c) {
        return c.size() == 1 && std::isalnum(static_cast<unsigned char>(c[0])) != 0;
      });
  if (latinOtherwise) {
    std::string zeros;
    for (const std::string& c : characters) zeros += isZeroLookAlike(c) ? "0" : c;
    word = zeros;
  }
  bool digit = false, otherLetter = false, otherScript = false;
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) otherScript = true;
    if (std::isdigit(u)) digit = true;
    if (std::isalpha(u) && lookAlikeClass(std::string(1, c)) == 0) otherLetter = true;
  }
  if (otherScript) return;
  if (digit && !otherLetter) {
    for (char& c : word) {
      if (const int kind = lookAlikeClass(std::string(1, c))) c = kind == 1 ? '0' : '1';
    }
  }
}

}  // namespace

void settleLookAlikes(std::vector<PlacedCharacter>& characters) {
  const auto isAlnum = [](const std::string& c) {
    return c.size() == 1 && std::isalnum(static_cast<unsigned char>(c[0])) != 0;
  };
  for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
    PlacedCharacter& c = characters[i];
    if (c.text != "0" && c.text != "1") continue;
    const bool startsWord = i == 0 || c.spaceBefore || !isAlnum(characters[i - 1].text);
    const std::string& next = characters[i + 1].text;
    if (!startsWord || next.size() != 1 || !std::isalpha(static_cast<unsigned char>(next[0])))
      continue;
    for (const auto& [other, probability] : c.alternatives) {
      if (probability >= kSeenAsAlternative && lookAlikeClass(other) == lookAlikeClass(c.text) &&
          std::isalpha(static_cast<unsigned char>(other[0]))) {
        c.text = other;
        break;
      }
    }
  }
}

std::string withWordsOfOneKind(const std::string& text) {
  std::string result, word;
  const auto flush = [&] {
    makeOfOneKind(word);
    result += word;
    word.clear();
  };
  for (const char c : text) {
    if (c == ' ') {
      flush();
      result += c;
    } else {
      word += c;
    }
  }
  flush();
  return result;
}

namespace {

bool isNumber(const std::string& text) {
  bool digit = false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c != ',' && c != '.') {
      return false;
    }
  }
  return digit;
}

// Whether `a` and `b` stand in one column of a table, one above the other:
// aligned on the right, the left or the middle, and not far apart.
bool inOneColumn(const PixelBox& a, const PixelBox& b) {
  // Cells of a column lie within a few rows of each other; their edges
  // line up within a fraction of the text's height.
  constexpr int kRowsApart = 4;
  const int height = std::max(a.height(), b.height());
  const int gap = std::max(a.top, b.top) - std::min(a.bottom, b.bottom);
  if (gap < 0 || gap > kRowsApart * height) return false;
  const int slack = std::max(2, height / 3);
  return std::abs(a.right - b.right) <= slack || std::abs(a.left - b.left) <= slack ||
         std::abs((a.left + a.right) - (b.left + b.right)) <= 2 * slack;
}

}  // namespace

void settleLoneZeros(std::vector<PlacedText>& lines) {
  // The x-height of interface faces is at most about 0.75 of their digits'
  // height; an o this high is as high as a digit.
  constexpr double kDigitHigh = 0.9;
  for (PlacedText& line : lines) {
    if (line.text != "o" && line.text != "O") continue;
    const bool inNumbers = std::any_of(lines.begin(), lines.end(), [&](const PlacedText& other) {
      return &other != &line && isNumber(other.text) && inOneColumn(line.box, other.box) &&
             line.box.height() >= kDigitHigh * other.box.height();
    });
    if (inNumbers) line.text = "0";
  }
}

}  // namespace tarnwick::ocr
