/*
 * Turns a row-major table of class probabilities into characters, then looks back over the steps
 * of one character for its runner-up classes; both functions must be given the same table and
 * class count.
 */
#include "platform/linux/ctc_reading.h"

#include <algorithm>

namespace tarnwick::ocr {

std::vector<CtcCharacter> greedyCtc(std::span<const float> probabilities, int steps, int classes) {
  std::vector<CtcCharacter> characters;
  // Starting at the blank, and being updated on blanks too, this keeps back() from being called on
  // an empty list and makes a, blank, a two characters instead of one.
  int previous = 0;
  for (int t = 0; t < steps; ++t) {
    const float* row = probabilities.data() + static_cast<std::size_t>(t) * classes;
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (best != 0 && best == previous) {
      characters.back().lastStep = t;
    } else if (best != 0) {
      characters.push_back({best, t, t, row[best]});
    }
    previous = best;
  }
  return characters;
}

std::vector<std::pair<int, float>> alternativesOf(std::span<const float> probabilities, int classes,
                                                  const CtcCharacter& character,
                                                  std::size_t count) {
  std::vector<std::pair<int, float>> best;  // likeliest first, at most count
  const auto consider = [&](int c, float p) {
    if (c == 0 || c == character.classIndex) return;
    const auto same =
        std::find_if(best.begin(), best.end(), [c](const auto& a) { return a.first == c; });
    if (same != best.end()) {
      if (same->second >= p) return;
      best.erase(same);
    } else if (best.size() == count && best.back().second >= p) {
      return;
    }
    if (best.size() == count) best.pop_back();
    best.insert(std::find_if(best.begin(), best.end(), [p](const auto& a) { return a.second < p; }),
                {c, p});
  };
  for (int t = character.firstStep; t <= character.lastStep; ++t) {
    const float* row = probabilities.data() + static_cast<std::size_t>(t) * classes;
    for (int c = 0; c < classes; ++c) {
      // The test on `count` comes first because with a count of 0 the list stays empty and back()
      // must not be read.
      if (count > 0 && (best.size() < count || row[c] > best.back().second)) consider(c, row[c]);
    }
  }
  return best;
}

}  // namespace tarnwick::ocr
