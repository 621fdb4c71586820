#include "platform/linux/opencc_chinese_script.h"

#include <opencc.h>

#include <cstring>
#include <mutex>

#include "platform/linux/text_runs.h"

namespace tarnwick::ocr {
namespace {

// A converter, opened once and kept until the process exits; null when its
// tables cannot be loaded.
class Converter {
 public:
  explicit Converter(const char* configuration) : handle_(opencc_open(configuration)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The converted text, or the text itself when the converter is missing.
  std::string convert(const std::string& text) {
    if (handle_ == reinterpret_cast<opencc_t>(-1)) return text;
    std::lock_guard lock(mutex_);
    char* converted = opencc_convert_utf8(handle_, text.data(), text.size());
    if (converted == nullptr) return text;
    std::string result(converted);
    opencc_convert_utf8_free(converted);
    return result;
  }

 private:
  opencc_t handle_;
  std::mutex mutex_;
};

// Characters that conversion changes, counted position by position
// (conversion between the scripts keeps the number of characters; where it
// does not, every character counts as changed).
std::size_t changedCharacters(const std::string& text, const std::string& converted) {
  const std::vector<std::string> before = utf8Characters(text), after = utf8Characters(converted);
  if (before.size() != after.size()) return before.size();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  return changed;
}

struct Converters {
  Converter toSimplified{"t2s.json"};
  Converter toTraditional{"s2t.json"};
};

Converters& converters() {
  static Converters* opened = new Converters;
  return *opened;
}

}  // namespace

void loadChineseScriptTables() { converters(); }

bool readsAsTraditional(const std::string& text) {
  if (!containsHan(text)) return false;
  const std::size_t traditional = changedCharacters(text, converters().toSimplified.convert(text));
  const std::size_t simplified = changedCharacters(text, converters().toTraditional.convert(text));
  return traditional > 0 && traditional >= simplified;
}

}  // namespace tarnwick::ocr
