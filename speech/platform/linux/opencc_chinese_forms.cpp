/*
 * Maps a locale identifier to a form of Chinese writing, and rewrites text into that form through
 * one OpenCC converter per form. Each converter is shared by all callers in the process, so a
 * mutex lets one conversion run on it at a time.
 */
#include "platform/linux/opencc_chinese_forms.h"

#include <opencc/opencc.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace tarnwick::speech::platform {

namespace {

class Converter {
 public:
  explicit Converter(const char* configuration) : handle_(opencc_open(configuration)) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string convert(const std::string& text) {
    std::lock_guard lock(mutex_);
    // opencc_open() reports failure as a handle of -1, not null; the text then passes through
    // unchanged, as it does when a conversion fails.
    if (handle_ == reinterpret_cast<opencc_t>(-1) || text.empty()) return text;
    char* converted = opencc_convert_utf8(handle_, text.data(), text.size());
    if (!converted) return text;
    std::string result(converted);
    opencc_convert_utf8_free(converted);
    return result;
  }

 private:
  std::mutex mutex_;
  opencc_t handle_;
};

std::string lowered(std::string text) {
  // "zh_Hant_HK" becomes "zh-hant-hk", so the tests below need one spelling.
  std::replace(text.begin(), text.end(), '_', '-');
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

ChineseForms chineseFormsOf(const std::string& localeIdentifier) {
  const std::string tag = lowered(localeIdentifier);
  if (tag != "zh" && tag.rfind("zh-", 0) != 0) return ChineseForms::kAsWritten;
  // Regions come before the script: "zh-Hant-HK" holds "-hant" too and would otherwise be taken
  // for Taiwan's.
  if (tag.find("-hk") != std::string::npos || tag.find("-mo") != std::string::npos) {
    return ChineseForms::kHongKong;
  }
  if (tag.find("-tw") != std::string::npos || tag.find("-hant") != std::string::npos) {
    return ChineseForms::kTaiwan;
  }
  return ChineseForms::kSimplified;
}

std::string inChineseForms(const std::string& text, ChineseForms forms) {
  // Opened on first use and kept for the process: a converter's tables
  // take some 25 ms to load.
  switch (forms) {
    case ChineseForms::kAsWritten:
      return text;
    case ChineseForms::kSimplified: {
      // Initialization of a local static is thread-safe, so concurrent first calls still make one
      // converter.
      static auto* converter = new Converter("t2s.json");
      return converter->convert(text);
    }
    case ChineseForms::kTaiwan: {
      static auto* converter = new Converter("s2twp.json");
      return converter->convert(text);
    }
    case ChineseForms::kHongKong: {
      static auto* converter = new Converter("s2hk.json");
      return converter->convert(text);
    }
  }
  return text;
}

}  // namespace tarnwick::speech::platform
