#pragma once

#include <string>

namespace tarnwick::speech::platform {

// Which forms of Chinese characters a locale writes.
enum class ChineseForms {
  kAsWritten,   // not Chinese: the text is left alone
  kSimplified,  // zh-CN, zh-SG
  kTaiwan,      // zh-TW: traditional, with Taiwan's phrases and variants
  kHongKong,    // zh-HK: traditional, Hong Kong's variants
};

// The forms a locale identifier ("zh-TW", "zh_CN", "zh-Hant") writes.
ChineseForms chineseFormsOf(const std::string& localeIdentifier);

// `text` in `forms`, by Open Chinese Convert's tables (the model writes a
// mix: Whisper spells Mandarin in either script). Where the tables cannot be
// opened the text is returned as it is. Thread-safe.
std::string inChineseForms(const std::string& text, ChineseForms forms);

}  // namespace tarnwick::speech::platform
