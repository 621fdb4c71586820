// The JSON form of the helper's answer: one compact array of hit objects.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ocr_hit.h"

namespace tarnwick::ocr {

// Appends `text` as a JSON string literal: the quotation mark, reverse
// solidus and solidus are escaped, as are control characters; every other
// byte is copied, so UTF-8 text stays as it is.
void appendJsonString(std::string& out, std::string_view text);

// The shortest decimal form that reads back as the same double, without a
// fraction for whole values (1, not 1.0); none for infinities and NaN, which
// JSON cannot hold.
std::optional<std::string> jsonNumber(double value);

// `[{"text":...,"x":...,"y":...,"w":...,"h":...,"confidence":...},...]`, or
// none when a confidence cannot be written as JSON.
std::optional<std::string> encodeHits(std::span<const OcrHit> hits);

}  // namespace tarnwick::ocr
