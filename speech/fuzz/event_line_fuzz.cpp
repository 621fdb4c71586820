// Events of arbitrary keys and values through emit(): what reaches standard
// output is either nothing (a value that is not UTF-8) or exactly one line,
// one compact JSON object with the same members, with no control byte inside.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "events.h"
#include "fuzz/capture_stdout.h"

namespace {

using namespace tarnwick::speech;

bool isWellFormedUtf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// Strings cut at NUL bytes, taken in pairs as keys and values.
Event eventOf(std::string_view bytes) {
  Event event;
  std::string key;
  bool haveKey = false;
  for (size_t start = 0; start <= bytes.size();) {
    size_t nul = bytes.find('\0', start);
    if (nul == std::string_view::npos) nul = bytes.size();
    std::string piece(bytes.substr(start, nul - start));
    start = nul + 1;
    if (!haveKey) {
      key = std::move(piece);
      haveKey = true;
    } else {
      event[key] = std::move(piece);
      haveKey = false;
    }
  }
  return event;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::captureStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Event event = eventOf(std::string_view(reinterpret_cast<const char*>(data), size));
  bool serialisable = true;
  for (const auto& [key, value] : event) {
    serialisable = serialisable && isWellFormedUtf8(key) && isWellFormedUtf8(value);
  }

  fuzz::clearStandardOutput();
  emit(event);
  const std::string written = fuzz::capturedStandardOutput();

  if (!serialisable) {
    if (!written.empty()) std::abort();  // dropped whole, never in part
    return 0;
  }
  if (written.empty() || written.back() != '\n') std::abort();
  const std::string line = written.substr(0, written.size() - 1);
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();  // one line, nothing raw inside
  }
  const nlohmann::json parsed = nlohmann::json::parse(line);  // throws, and so fails, if not JSON
  if (!parsed.is_object() || parsed != nlohmann::json(event)) std::abort();
  if (parsed.dump() != line) std::abort();  // compact: no white space between tokens
  return 0;
}
