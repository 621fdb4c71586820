#pragma once

#include <string>
#include <vector>

namespace tarnwick::speech::e2e {

// The words of a transcript as compared: lower case, letters, digits and
// apostrophes only, so "Man." and "man" are the same word.
std::vector<std::string> comparableWords(const std::string& text);

// Word-level edit distance of `hypothesis` from `reference`, divided by the
// reference's word count.
double wordErrorRate(const std::string& reference, const std::string& hypothesis);

}  // namespace tarnwick::speech::e2e
