#pragma once

#include <cctype>
#include <string>

namespace tarnwick::speech::testing {

// A GoogleTest parameter name made from free text: letters and digits kept,
// everything else turned into "_", never empty.
inline std::string testNameOf(const std::string& text) {
  std::string name;
  for (unsigned char c : text) name += std::isalnum(c) ? static_cast<char>(c) : '_';
  return name.empty() ? "_" : name;
}

}  // namespace tarnwick::speech::testing
