// Reading the line recognizer's output: its greedy CTC characters, what
// else it saw over each character's steps, and the characters of a line
// placed on the columns of the line's image.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::ocr {

// One character of the recognizer's greedy CTC reading: the class it chose
// (never the blank), the time steps it spans and the probability of its
// first step.
struct CtcCharacter {
  int classIndex = 0;
  int firstStep = 0;
  int lastStep = 0;
  float probability = 0;
};

// The best class at each of `steps` time steps of `classes` probabilities
// (row major), repeats merged and blanks (class 0) dropped.
std::vector<CtcCharacter> greedyCtc(std::span<const float> probabilities, int steps, int classes);

// The `count` likeliest classes other than the blank and the character's
// own over the steps of `character`, each with its highest probability
// there, likeliest first: what else the recognizer saw in those columns
// (the traditional form of a character it wrote simplified, say).
std::vector<std::pair<int, float>> alternativesOf(std::span<const float> probabilities, int classes,
                                                  const CtcCharacter& character, std::size_t count);

// A character of a line with the columns of the line's image it was read
// from; `spaceBefore` when the recognizer itself read a space before it.
struct PlacedCharacter {
  std::string text;  // UTF-8, one character
  int left = 0;
  int right = 0;
  bool spaceBefore = false;
  float probability = 0;  // of the character, at its first step
  // What else the recognizer saw there (see alternativesOf), as characters.
  std::vector<std::pair<std::string, float>> alternatives = {};
};

// An alternative with at least this probability is one the recognizer saw
// there too (where it wrote another, second choices of that weight are
// seldom noise).
constexpr float kSeenAsAlternative = 0.01f;

}  // namespace tarnwick::ocr
