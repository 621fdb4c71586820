#include "platform/linux/written_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::speech::platform {

namespace {

// ---- The rule data. The dictionary spells every word in lower case. ----

constexpr std::array<std::string_view, 20> kBelowTwenty = {
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr std::array<std::string_view, 10> kTens = {
    "", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

struct Scale {
  std::string_view word;
  int64_t value;
};
// Largest first, as numbers are spelled.
constexpr std::array<Scale, 4> kScales = {
    {{"billion", 1'000'000'000}, {"million", 1'000'000}, {"thousand", 1000}, {"hundred", 100}}};

// Each ordinal word with the cardinal word it stands for.
constexpr std::pair<std::string_view, std::string_view> kOrdinals[] = {
    {"first", "one"},
    {"second", "two"},
    {"third", "three"},
    {"fourth", "four"},
    {"fifth", "five"},
    {"sixth", "six"},
    {"seventh", "seven"},
    {"eighth", "eight"},
    {"ninth", "nine"},
    {"tenth", "ten"},
    {"eleventh", "eleven"},
    {"twelfth", "twelve"},
    {"thirteenth", "thirteen"},
    {"fourteenth", "fourteen"},
    {"fifteenth", "fifteen"},
    {"sixteenth", "sixteen"},
    {"seventeenth", "seventeen"},
    {"eighteenth", "eighteen"},
    {"nineteenth", "nineteen"},
    {"twentieth", "twenty"},
    {"thirtieth", "thirty"},
    {"fortieth", "forty"},
    {"fiftieth", "fifty"},
    {"sixtieth", "sixty"},
    {"seventieth", "seventy"},
    {"eightieth", "eighty"},
    {"ninetieth", "ninety"},
    {"hundredth", "hundred"},
    {"thousandth", "thousand"},
    {"millionth", "million"},
    {"billionth", "billion"},
};

// Words after which even a number below ten is written in digits.
constexpr std::string_view kUnits[] = {
    "meter",     "meters",     "metre",      "metres",      "kilometer",  "kilometers",
    "kilometre", "kilometres", "centimeter", "centimeters", "millimeter", "millimeters",
    "mile",      "miles",      "foot",       "feet",        "inch",       "inches",
    "yard",      "yards",      "gram",       "grams",       "kilogram",   "kilograms",
    "pound",     "pounds",     "ounce",      "ounces",      "liter",      "liters",
    "litre",     "litres",     "gallon",     "gallons",     "degree",     "degrees",
    "volt",      "volts",      "watt",       "watts",       "hertz",      "kilohertz",
    "megahertz", "byte",       "bytes",      "kilobytes",   "megabytes",  "gigabytes",
    "mph",       "cent",       "cents",      "euros"};
constexpr std::string_view kPercent = "percent";
// Dollars take the sign in front: "$20". "$1" is "one dollar", any other
// amount "dollars", so that the digits read back as the words said.
constexpr std::string_view kDollar = "dollar";
constexpr std::string_view kDollars = "dollars";

// Words next to a number that make its reading unsure: "the nineteen
// hundreds", "three point five", "the nineteen nineties".
constexpr std::string_view kUnsureNeighbours[] = {"hundreds", "thousands", "millions", "billions",
                                                  "point",    "teens",     "twenties", "thirties",
                                                  "forties",  "fifties",   "sixties",  "seventies",
                                                  "eighties", "nineties",  "dozens",   "oh"};

// Words after which a pair of numbers is a year: "in nineteen ninety nine".
constexpr std::string_view kYearContext[] = {
    "in",   "since", "of",     "january",   "february", "march",    "april",   "may",
    "june", "july",  "august", "september", "october",  "november", "december"};
// "Of" also comes before counts ("a crowd of two thousand"), so the year
// "two thousand five" is read only after these.
constexpr std::string_view kThousandYearContext[] = {
    "in",   "since", "january", "february",  "march",   "april",    "may",
    "june", "july",  "august",  "september", "october", "november", "december"};

// Names written with a capital. "May" and "March" are left out: as words
// ("you may", "they march") they are more common than as months.
constexpr std::string_view kNames[] = {"january",  "february",  "april",     "june",     "july",
                                       "august",   "september", "october",   "november", "december",
                                       "monday",   "tuesday",   "wednesday", "thursday", "friday",
                                       "saturday", "sunday"};

template <typename Table>
bool contains(const Table& table, std::string_view word) {
  return std::find(std::begin(table), std::end(table), word) != std::end(table);
}

// ---- Spelling numbers, to check that digits read back as the words said. ----

void spellBelowThousand(int64_t n, std::vector<std::string_view>& out) {
  if (n >= 100) {
    out.push_back(kBelowTwenty[n / 100]);
    out.push_back("hundred");
    n %= 100;
    if (n == 0) return;
  }
  if (n < 20) {
    out.push_back(kBelowTwenty[n]);
    return;
  }
  out.push_back(kTens[n / 10]);
  if (n % 10 != 0) out.push_back(kBelowTwenty[n % 10]);
}

// The one way this system spells `n` (below a trillion): "one thousand two
// hundred", never "twelve hundred" or "one thousand and two hundred".
std::vector<std::string_view> spelled(int64_t n) {
  std::vector<std::string_view> out;
  if (n == 0) return {"zero"};
  for (const Scale& scale : kScales) {
    if (scale.value < 1000 || n < scale.value) continue;
    spellBelowThousand(n / scale.value, out);
    out.push_back(scale.word);
    n %= scale.value;
  }
  if (n > 0) spellBelowThousand(n, out);
  return out;
}

std::optional<int64_t> cardinalValue(std::string_view word) {
  for (size_t i = 0; i < kBelowTwenty.size(); ++i) {
    if (kBelowTwenty[i] == word) return static_cast<int64_t>(i);
  }
  for (size_t i = 2; i < kTens.size(); ++i) {
    if (kTens[i] == word) return static_cast<int64_t>(i * 10);
  }
  return std::nullopt;
}

std::optional<int64_t> scaleValue(std::string_view word) {
  for (const Scale& scale : kScales) {
    if (scale.word == word) return scale.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> cardinalOfOrdinal(std::string_view word) {
  for (const auto& [ordinal, cardinal] : kOrdinals) {
    if (ordinal == word) return cardinal;
  }
  return std::nullopt;
}

bool isCardinalWord(std::string_view word) { return cardinalValue(word) || scaleValue(word); }
bool isNumberWord(std::string_view word) {
  return isCardinalWord(word) || cardinalOfOrdinal(word).has_value();
}

std::string digitsWithSeparators(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string ordinalSuffix(int64_t n) {
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  switch (n % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

// "a", "a.", "am" and "a.m." alike: the letters of the word.
std::string lettersOf(std::string_view word) {
  std::string letters;
  for (char c : word) {
    if (c != '.') letters += c;
  }
  return letters;
}

// ---- Applying the rules. ----

// A piece is one number word of a spoken word ("twenty-five" has two) or a
// whole spoken word.
struct Piece {
  std::string_view text;
  size_t word;  // index into the spoken words
};

// One written token and the pieces it was written from.
struct Token {
  std::string text;
  size_t first;  // pieces [first, end)
  size_t end;
};

// What a rule made of the pieces from where it was tried up to `end`.
struct Match {
  size_t end;
  std::vector<Token> tokens;
};

class Writer {
 public:
  explicit Writer(const std::vector<RecognizedWord>& spoken) : spoken_(spoken) {
    for (size_t w = 0; w < spoken.size(); ++w) splitIntoPieces(w);
  }

  std::vector<RecognizedWord> written() {
    std::vector<RecognizedWord> out;
    for (size_t p = 0; p < pieces_.size();) {
      Match match = clockTime(p).value_or(Match{});
      if (match.tokens.empty()) match = year(p).value_or(Match{});
      if (match.tokens.empty()) match = number(p).value_or(Match{});
      if (match.tokens.empty()) match = plainWord(p);
      for (Token& token : match.tokens) out.push_back(spanning(token));
      p = match.end;
    }
    if (!out.empty()) capitalise(out.front().text);
    return out;
  }

 private:
  // "twenty-five" is read as "twenty five"; other hyphenated words stay whole.
  void splitIntoPieces(size_t w) {
    const std::string_view word = spoken_[w].text;
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      const size_t dash = word.find('-', start);
      parts.push_back(word.substr(start, dash == std::string_view::npos ? dash : dash - start));
      if (dash == std::string_view::npos) break;
      start = dash + 1;
    }
    const bool allNumbers =
        parts.size() > 1 && std::all_of(parts.begin(), parts.end(), isNumberWord);
    if (!allNumbers) parts = {word};
    for (std::string_view part : parts) pieces_.push_back(Piece{part, w});
  }

  std::string_view text(size_t p) const { return p < pieces_.size() ? pieces_[p].text : ""; }

  // Whether a match may end before piece `p`: not inside a spoken word.
  bool endsWord(size_t p) const {
    return p >= pieces_.size() || pieces_[p].word != pieces_[p - 1].word;
  }

  // The spoken word before piece `p`'s word, or "".
  std::string_view wordBefore(size_t p, size_t back = 1) const {
    const size_t w = pieces_[p].word;
    return w >= back ? std::string_view(spoken_[w - back].text) : "";
  }

  RecognizedWord spanning(const Token& token) const {
    const RecognizedWord& first = spoken_[pieces_[token.first].word];
    const RecognizedWord& last = spoken_[pieces_[token.end - 1].word];
    return RecognizedWord{.text = token.text,
                          .timestamp = first.timestamp,
                          .duration = last.timestamp + last.duration - first.timestamp};
  }

  // The spoken words of pieces [first, end), each as its own token.
  std::vector<Token> wordsAsSaid(size_t first, size_t end) const {
    std::vector<Token> tokens;
    for (size_t p = first; p < end;) {
      size_t next = p + 1;
      while (next < end && pieces_[next].word == pieces_[p].word) ++next;
      tokens.push_back(Token{writtenWord(spoken_[pieces_[p].word].text), p, next});
      p = next;
    }
    return tokens;
  }

  // The spoken word that starts at piece `p`, as said.
  Match plainWord(size_t p) const {
    size_t end = p + 1;
    while (!endsWord(end)) ++end;
    return Match{end, wordsAsSaid(p, end)};
  }

  static std::string writtenWord(std::string_view word) {
    std::string text(word);
    const bool isI = word == "i" || word.substr(0, 2) == "i'";
    if (isI || contains(kNames, word)) capitalise(text);
    return text;
  }

  static void capitalise(std::string& text) {
    if (!text.empty())
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }

  // A number from ten to ninety-nine at `p`, as the second half of a year or
  // the minutes of a time: its value and how many pieces it takes.
  std::optional<std::pair<int64_t, size_t>> twoDigits(size_t p) const {
    const std::optional<int64_t> value = cardinalValue(text(p));
    if (!value || *value < 10) return std::nullopt;
    if (*value >= 20) {
      const std::optional<int64_t> unit = cardinalValue(text(p + 1));
      if (unit && *unit >= 1 && *unit <= 9) return std::pair{*value + *unit, size_t{2}};
    }
    return std::pair{*value, size_t{1}};
  }

  // "a m", "a. m.", "am" or "a.m." at `p`: "AM" or "PM" and the pieces taken.
  std::optional<std::pair<std::string, size_t>> meridiem(size_t p) const {
    const std::string first = lettersOf(text(p));
    if (first == "am" || first == "pm") return std::pair{first == "am" ? "AM" : "PM", size_t{1}};
    if ((first == "a" || first == "p") && lettersOf(text(p + 1)) == "m") {
      return std::pair{first == "a" ? "AM" : "PM", size_t{2}};
    }
    return std::nullopt;
  }

  // "three thirty p m" -> "3:30 PM", "seven oh five a m" -> "7:05 AM",
  // "ten p m" -> "10 PM". Without the a.m. or p.m. a time is not plain.
  std::optional<Match> clockTime(size_t p) const {
    const std::optional<int64_t> hour = cardinalValue(text(p));
    if (!hour || *hour < 1 || *hour > 12 || !endsWord(p + 1)) return std::nullopt;
    std::string clock = std::to_string(*hour);
    size_t q = p + 1;
    const std::optional<int64_t> afterOh = cardinalValue(text(q + 1));
    if (text(q) == "oh" && afterOh && *afterOh >= 1 && *afterOh <= 9) {
      clock += ":0";
      clock += std::to_string(*afterOh);
      q += 2;
    } else if (const auto minutes = twoDigits(q); minutes && minutes->first <= 59) {
      clock += ':';
      clock += std::to_string(minutes->first);
      q += minutes->second;
    }
    const auto half = meridiem(q);
    if (!half || !endsWord(q) || !endsWord(q + half->second)) return std::nullopt;
    return Match{q + half->second, {Token{clock, p, q}, Token{half->first, q, q + half->second}}};
  }

  // A year, only where one is plainly meant (after "in", "since", "of" or a
  // month): "nineteen ninety nine" -> "1999", "twenty twenty six" -> "2026",
  // "nineteen oh five" -> "1905", "nineteen hundred" -> "1900", and after
  // "in", "since" or a month "two thousand five" -> "2005". The first half
  // is thirteen to twenty, so that times ("since ten thirty") are no years.
  std::optional<Match> year(size_t p) const {
    if (!contains(kYearContext, wordBefore(p))) return std::nullopt;
    std::optional<int64_t> value;
    size_t end = p;
    const std::optional<int64_t> century = cardinalValue(text(p));
    const std::optional<int64_t> afterOh = cardinalValue(text(p + 2));
    if (text(p) == "two" && text(p + 1) == "thousand" &&
        contains(kThousandYearContext, wordBefore(p))) {
      const std::optional<int64_t> unit = cardinalValue(text(p + 2));
      const bool withUnit = unit && *unit >= 1 && *unit <= 9;
      value = 2000 + (withUnit ? *unit : 0);
      end = p + (withUnit ? 3 : 2);
    } else if (!century || *century < 13 || *century > 20 || !endsWord(p + 1)) {
      return std::nullopt;
    } else if (text(p + 1) == "hundred" && *century < 20) {
      value = *century * 100;
      end = p + 2;
    } else if (text(p + 1) == "oh" && *century < 20 && afterOh && *afterOh >= 1 && *afterOh <= 9) {
      value = *century * 100 + *afterOh;
      end = p + 3;
    } else if (const auto rest = twoDigits(p + 1)) {
      value = *century * 100 + rest->first;
      end = p + 1 + rest->second;
    }
    // "in nineteen hundred and five" is no plain year.
    if (!value || !endsWord(end) || isNumberWord(text(end)) || text(end) == "and" ||
        contains(kUnsureNeighbours, text(end))) {
      return std::nullopt;
    }
    return Match{end, {Token{std::to_string(*value), p, end}}};
  }

  // The number words from `p` on, up to an ordinal, which ends a number.
  size_t endOfNumberWords(size_t p) const {
    size_t end = p;
    while (end < pieces_.size() && isNumberWord(text(end))) {
      ++end;
      if (cardinalOfOrdinal(text(end - 1))) break;
    }
    while (end > p && !endsWord(end)) --end;  // only whole spoken words
    return end;
  }

  // Whether the number words [p, end) sit where their reading is unsure.
  bool unsureAround(size_t p, size_t end) const {
    if (contains(kUnsureNeighbours, text(end)) || contains(kUnsureNeighbours, wordBefore(p))) {
      return true;
    }
    // "one hundred and five": the "and" may or may not join two numbers.
    const bool andAfter =
        text(end) == "and" && scaleValue(text(end - 1)) && isNumberWord(text(end + 1));
    const bool andBefore = wordBefore(p) == "and" && scaleValue(wordBefore(p, 2));
    return andAfter || andBefore;
  }

  // A cardinal or ordinal number, as digits where a writer uses them.
  std::optional<Match> number(size_t p) const {
    const size_t end = endOfNumberWords(p);
    if (end == p) return std::nullopt;
    const Match asSaid{end, wordsAsSaid(p, end)};
    if (unsureAround(p, end)) return asSaid;

    std::vector<std::string_view> words;
    for (size_t q = p; q < end; ++q) words.push_back(text(q));
    const std::optional<std::string_view> ordinalOf = cardinalOfOrdinal(words.back());
    if (ordinalOf) words.back() = *ordinalOf;
    const std::optional<int64_t> value = valueOf(words);
    if (!value) return asSaid;

    if (ordinalOf) {
      // "thirty second" may as well be thirty seconds: kept as said.
      const bool unsureSecond = text(end - 1) == "second" && end - p > 1;
      if (*value < 10 || unsureSecond) return asSaid;
      return Match{end, {Token{digitsWithSeparators(*value) + ordinalSuffix(*value), p, end}}};
    }
    // "the spring of two thousand five", "a crowd of two thousand": a year
    // or a count, as likely one as the other.
    if (wordBefore(p) == "of" && *value >= 2000 && *value <= 2009) return asSaid;
    return cardinal(p, end, *value).value_or(asSaid);
  }

  // The value of number words spelled exactly as spelled() spells it.
  static std::optional<int64_t> valueOf(const std::vector<std::string_view>& words) {
    if (words.size() > 12) return std::nullopt;
    int64_t total = 0;
    int64_t group = 0;
    for (std::string_view word : words) {
      if (const auto value = cardinalValue(word)) {
        group += *value;
      } else if (const auto scale = scaleValue(word); scale && *scale == 100) {
        group *= 100;
      } else if (scale) {
        total += group * *scale;
        group = 0;
      }
    }
    const int64_t value = total + group;
    if (spelled(value) != words) return std::nullopt;
    return value;
  }

  std::optional<Match> cardinal(size_t p, size_t end, int64_t value) const {
    const std::string_view next = text(end);
    if (next == kPercent) {
      return Match{end + 1, {Token{digitsWithSeparators(value) + "%", p, end + 1}}};
    }
    if ((next == kDollar && value == 1) || (next == kDollars && value != 1)) {
      // Appended, not "$" + …: g++ 12 at -O3 warns falsely (-Wrestrict) on
      // inserting in front of a temporary string.
      std::string dollars = "$";
      dollars += digitsWithSeparators(value);
      return Match{end + 1, {Token{std::move(dollars), p, end + 1}}};
    }
    // "two million", "25 million": the scale word stays.
    const std::string_view last = text(end - 1);
    const bool bigScale = last == "million" || last == "billion";
    if (bigScale) {
      const int64_t count = value / *scaleValue(last);
      if (count < 10 || count * *scaleValue(last) != value) return std::nullopt;
      const size_t scaleAt = end - 1;
      return Match{end,
                   {Token{digitsWithSeparators(count), p, scaleAt}, wordsAsSaid(scaleAt, end)[0]}};
    }
    if (value >= 10 || contains(kUnits, next)) {
      return Match{end, {Token{digitsWithSeparators(value), p, end}}};
    }
    return std::nullopt;
  }

  const std::vector<RecognizedWord>& spoken_;
  std::vector<Piece> pieces_;
};

}  // namespace

std::vector<RecognizedWord> writtenWords(const std::vector<RecognizedWord>& spoken) {
  return Writer(spoken).written();
}

}  // namespace tarnwick::speech::platform
