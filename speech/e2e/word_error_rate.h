#pragma once

#include <string>
#include <vector>

namespace tarnwick::speech::e2e {

// The words of a transcript as compared: lower case, letters, digits and
// apostrophes only, so "Man." and "man" are the same word. Numbers written in
// digits count as the words they stand for, so that a transcript and its
// written form compare alike: "25" is "twenty five", "1,200" "one thousand
// two hundred", "21st" "twenty first", "5%" "five percent", "$20" "twenty
// dollars", a four-digit number without separator is a year ("1999"
// "nineteen ninety nine", "2005" "two thousand five"), "3:30" "three thirty";
// any hyphenated word is its parts ("twenty-five" is "twenty five",
// "cold-hearted" "cold hearted"), the titles "Mr.", "Mrs." and "Dr." are
// "mister", "missus" and "doctor", "per cent" is "percent", and "a m", "a.m." and "AM" are all
// "am".
std::vector<std::string> comparableWords(const std::string& text);

// The fewest insertions, deletions and substitutions that make `hypothesis`
// of `reference`, token by token.
size_t editDistance(const std::vector<std::string>& reference,
                    const std::vector<std::string>& hypothesis);

// Word-level edit distance of `hypothesis` from `reference`, divided by the
// reference's word count.
double wordErrorRate(const std::string& reference, const std::string& hypothesis);

}  // namespace tarnwick::speech::e2e
