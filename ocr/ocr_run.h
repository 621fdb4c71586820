// The whole run of tarnwick-ocr, from its command line to its exit status:
// read the image, decode it, recognize its lines once, print them as one JSON
// array. Every failure ends the process through `fail` with one line on
// standard error and exit status 1.
#pragma once

#include <string_view>

namespace tarnwick::ocr {

// Failure lines, as hosts match them.
inline constexpr std::string_view kCouldNotReadImageFile = "Could not read image file: ";
inline constexpr std::string_view kCouldNotDecodeImageData = "Could not decode image data";
inline constexpr std::string_view kVisionOcrFailed = "Vision OCR failed: ";
inline constexpr std::string_view kVisionOcrError = "Vision OCR error: ";
inline constexpr std::string_view kFailedToEncodeOcrJson = "Failed to encode OCR JSON";

// Writes `message` and a line feed to standard error in one unbuffered write
// and exits with status 1. Writes nothing when `message` is not valid UTF-8.
[[noreturn]] void fail(std::string_view message);

// Runs the helper on its command line. Returns the exit status (0) after the
// answer has been written; failures do not return.
int runOcr(int argc, const char* const* argv);

}  // namespace tarnwick::ocr
