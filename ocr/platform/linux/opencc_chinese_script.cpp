#include "platform/linux/opencc_chinese_script.h"

#include <opencc.h>

#include <mutex>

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

struct Converters {
  Converter toSimplified{"t2s.json"};
  Converter toTraditional{"s2tw.json"};
};

Converters& converters() {
  static Converters* opened = new Converters;
  return *opened;
}

}  // namespace

void loadChineseScriptTables() { converters(); }

std::string simplifiedFormsOf(const std::string& text) {
  return converters().toSimplified.convert(text);
}

std::string traditionalFormsOf(const std::string& text) {
  return converters().toTraditional.convert(text);
}

}  // namespace tarnwick::ocr
