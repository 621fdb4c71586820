#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The events a test expects, as JSON values (compared member order free).
namespace tarnwick::speech::testing {

inline nlohmann::json resultEvent(const std::string& text) {
  return {{"type", "result"}, {"text", text}};
}
inline nlohmann::json errorEvent(const std::string& code) {
  return {{"type", "error"}, {"error", code}};
}
inline nlohmann::json endEvent() { return {{"type", "end"}}; }

using Events = std::vector<nlohmann::json>;

}  // namespace tarnwick::speech::testing
