#include "e2e/word_error_rate.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tarnwick::speech::e2e {

std::vector<std::string> comparableWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string token; stream >> token;) {
    std::string word;
    for (unsigned char c : token) {
      if (std::isalnum(c) || c == '\'') word += static_cast<char>(std::tolower(c));
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = comparableWords(reference);
  const auto hyp = comparableWords(hypothesis);
  if (ref.empty()) return static_cast<double>(hyp.size());
  std::vector<size_t> row(hyp.size() + 1);
  for (size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= ref.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= hyp.size(); ++j) {
      const size_t above = row[j];
      row[j] =
          std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return static_cast<double>(row[hyp.size()]) / static_cast<double>(ref.size());
}

}  // namespace tarnwick::speech::e2e
