/*
 * Scores a transcript against its reference as the word-level edit distance over the reference's
 * length. Both texts first pass through the same normalisation, which strips and lowercases each
 * whitespace-separated token, tries to read it as a number, and only failing that splits it at
 * hyphens, filters its characters and expands titles. The number helpers work bottom up: groups
 * below a thousand build cardinals, and ordinals and years are built from cardinals. No state is
 * kept between calls.
 */
#include "e2e/word_error_rate.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

namespace tarnwick::speech::e2e {

namespace {

const char* const kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                             "five",    "six",     "seven",     "eight",    "nine",
                             "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                             "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kTensWords[] = {"",      "",      "twenty",  "thirty", "forty",
                                  "fifty", "sixty", "seventy", "eighty", "ninety"};

using Words = std::vector<std::string>;

// Expects 1 to 999, which cardinalWords guarantees by passing only non-zero groups. For example,
// 342 gives "three hundred", leaves 42, then gives "forty two".
void appendBelowThousand(long long n, Words& words) {
  if (n >= 100) {
    words.push_back(kOnes[n / 100]);
    words.push_back("hundred");
    n %= 100;
    // Without this return, 300 would go on to the lower branch and end in "zero".
    if (n == 0) return;
  }
  // From 20 up, the tens index is at least 2, so the first two entries of kTensWords are never
  // read.
  if (n >= 20) {
    words.push_back(kTensWords[n / 10]);
    if (n % 10 != 0) words.push_back(kOnes[n % 10]);
  } else {
    words.push_back(kOnes[n]);
  }
}

Words cardinalWords(long long n) {
  // Zero would pass through the loop and the tail without adding a word, and ordinalWords relies
  // on a non-empty list.
  if (n == 0) return {"zero"};
  Words words;
  // Scales must run from largest to smallest, as each step leaves the remainder for the next. 1200
  // skips two scales, gives "one thousand", then 200 gives "two hundred". Input must stay below
  // 10^12 so that the billions group fits under a thousand; numberOf ensures this with its digit
  // limit.
  const std::pair<long long, const char*> scales[] = {
      {1000000000LL, "billion"}, {1000000LL, "million"}, {1000LL, "thousand"}};
  for (const auto& [value, name] : scales) {
    if (n < value) continue;
    appendBelowThousand(n / value, words);
    words.push_back(name);
    n %= value;
  }
  if (n > 0) appendBelowThousand(n, words);
  return words;
}

Words ordinalWords(long long n) {
  Words words = cardinalWords(n);
  const std::pair<const char*, const char*> irregular[] = {
      {"one", "first"},    {"two", "second"}, {"three", "third"},   {"five", "fifth"},
      {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
  // Only the final word takes the ordinal form: 21 is "twenty one", then "twenty first".
  std::string& last = words.back();
  for (const auto& [cardinal, ordinal] : irregular) {
    if (last == cardinal) {
      last = ordinal;
      return words;
    }
  }
  if (last.back() == 'y') {
    last.replace(last.size() - 1, 1, "ieth");  // twenty -> twentieth
  } else {
    last += "th";
  }
  return words;
}

// A year as it is read: in pairs, or "two thousand five".
Words yearWords(long long year) {
  const long long century = year / 100;
  const long long rest = year % 100;
  // 2000 to 2009 are read as plain cardinals; 2010 is already a pair, "twenty ten".
  if (century == 20 && rest < 10) return cardinalWords(year);
  Words words = cardinalWords(century);
  if (rest == 0) {
    words.push_back("hundred");
  } else {
    // 1905 becomes "nineteen oh five".
    if (rest < 10) words.push_back("oh");
    for (std::string& word : cardinalWords(rest)) words.push_back(std::move(word));
  }
  return words;
}

bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Digits with optional thousands separators ("1,200"): the value, and whether
// separators were written.
std::optional<std::pair<long long, bool>> numberOf(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != ',') digits += c;
  }
  // The digit check comes first because it also proves that text is non-empty, which front() and
  // back() need. Twelve digits at most keep std::stoll within range.
  if (!allDigits(digits) || digits.size() > 12 || text.front() == ',' || text.back() == ',') {
    return std::nullopt;
  }
  return std::pair{std::stoll(digits), digits.size() != text.size()};
}

Words joinedWords(Words words, const Words& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// The words a number written in digits stands for, or nullopt for any other
// token. `token` is in lower case, without surrounding punctuation.
std::optional<Words> spokenNumber(const std::string& token) {
  if (token.size() > 1 && token.front() == '$') {
    const auto amount = numberOf(token.substr(1));
    if (!amount) return std::nullopt;
    return joinedWords(cardinalWords(amount->first), {amount->first == 1 ? "dollar" : "dollars"});
  }
  if (token.size() > 1 && token.back() == '%') {
    const auto amount = numberOf(token.substr(0, token.size() - 1));
    if (!amount) return std::nullopt;
    return joinedWords(cardinalWords(amount->first), {"percent"});
  }
  if (const size_t colon = token.find(':'); colon != std::string::npos) {
    const std::string hour = token.substr(0, colon);
    const std::string minutes = token.substr(colon + 1);
    if (!allDigits(hour) || hour.size() > 2 || !allDigits(minutes) || minutes.size() != 2) {
      return std::nullopt;
    }
    const long long m = std::stoll(minutes);
    Words words = cardinalWords(std::stoll(hour));
    // "3:05" is "three oh five", while "3:00" is just "three".
    if (m > 0 && m < 10) words.push_back("oh");
    return m == 0 ? words : joinedWords(words, cardinalWords(m));
  }
  for (const char* suffix : {"st", "nd", "rd", "th"}) {
    if (token.size() > 2 && token.ends_with(suffix)) {
      const auto place = numberOf(token.substr(0, token.size() - 2));
      // A word such as "first" also ends in a suffix, but "fir" is no number, so it falls through
      // and is rejected below.
      if (place) return ordinalWords(place->first);
    }
  }
  const auto number = numberOf(token);
  if (!number) return std::nullopt;
  // The separator decides: "1999" is read as a year, "1,999" as a cardinal.
  const bool year = !number->second && token.size() == 4;
  return year ? yearWords(number->first) : cardinalWords(number->first);
}

// "twenty-five" as "twenty" and "five", "cold-hearted" as "cold" and
// "hearted": whether a compound is written with a hyphen is spelling, not
// what was said.
Words partsOfCompound(const std::string& word) {
  Words parts;
  std::istringstream stream(word);
  // Doubled or leading hyphens yield empty parts, which comparableWords skips.
  for (std::string part; std::getline(stream, part, '-');) parts.push_back(part);
  return parts;
}

// A title as it is said: "Mr." is "mister".
std::string spokenTitle(const std::string& word) {
  // Matches without the full stop, since the caller has already removed punctuation.
  if (word == "mr") return "mister";
  if (word == "mrs") return "missus";
  if (word == "dr") return "doctor";
  return word;
}

// A token of nothing but punctuation comes back empty and adds no words. "$" and "%" are in
// neither set, so they survive for spokenNumber.
std::string withoutSurroundingPunctuation(const std::string& token) {
  const std::string leading = "\"'(";
  const std::string trailing = ".,;:!?\"')";
  size_t start = 0;
  size_t end = token.size();
  while (start < end && leading.find(token[start]) != std::string::npos) ++start;
  while (end > start && trailing.find(token[end - 1]) != std::string::npos) --end;
  return token.substr(start, end - start);
}

}  // namespace

std::vector<std::string> comparableWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string token; stream >> token;) {
    std::string lower;
    for (unsigned char c : withoutSurroundingPunctuation(token)) {
      lower += static_cast<char>(std::tolower(c));
    }
    // Must precede the character filter, which would drop the "$", "%", ":" and "," that
    // spokenNumber depends on.
    if (const auto spoken = spokenNumber(lower)) {
      words.insert(words.end(), spoken->begin(), spoken->end());
      continue;
    }
    for (const std::string& part : partsOfCompound(lower)) {
      std::string word;
      for (unsigned char c : part) {
        if (std::isalnum(c) || c == '\'') word += static_cast<char>(c);
      }
      if (word.empty()) continue;
      word = spokenTitle(word);
      // "a. m.", "a m" and "am" are one word.
      const bool meridiem =
          word == "m" && !words.empty() && (words.back() == "a" || words.back() == "p");
      // "per cent" is "percent", written apart.
      const bool percent = word == "cent" && !words.empty() && words.back() == "per";
      if (meridiem || percent) {
        // The previous word may come from an earlier token, so "a m" counts once in the word
        // total.
        words.back() += word;
      } else {
        words.push_back(word);
      }
    }
  }
  return words;
}

size_t editDistance(const std::vector<std::string>& reference,
                    const std::vector<std::string>& hypothesis) {
  // One row of the distance table suffices: after pass i, row[j] is the distance between the first
  // i reference words and the first j hypothesis words. The initial row is all insertions.
  std::vector<size_t> row(hypothesis.size() + 1);
  for (size_t j = 0; j <= hypothesis.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= reference.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= hypothesis.size(); ++j) {
      // Saved before being overwritten, because it is the next column's diagonal.
      const size_t above = row[j];
      // The candidates are, in order, a deletion, an insertion, and a match or substitution.
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[hypothesis.size()];
}

double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = comparableWords(reference);
  const auto hyp = comparableWords(hypothesis);
  // Avoids dividing by zero: two empty texts score 0, and three words against an empty reference
  // score 3.
  if (ref.empty()) return static_cast<double>(hyp.size());
  // Insertions can push the rate above 1: "a b c" against "a" is 2.
  return static_cast<double>(editDistance(ref, hyp)) / static_cast<double>(ref.size());
}

}  // namespace tarnwick::speech::e2e
