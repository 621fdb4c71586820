// The whole run of tarnwick-ocr, from its command line to its exit status:
// read the image, decode it, recognize its lines once, print them as one JSON
// array. Every failure ends the process through `fail` with one line on
// standard error and exit status 1.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::ocr {

// Failure lines, as hosts match them.
inline constexpr std::string_view kCouldNotReadImageFile = "Could not read image file: ";
inline constexpr std::string_view kCouldNotDecodeImageData = "Could not decode image data";
inline constexpr std::string_view kVisionOcrFailed = "Vision OCR failed: ";
inline constexpr std::string_view kVisionOcrError = "Vision OCR error: ";
inline constexpr std::string_view kFailedToEncodeOcrJson = "Failed to encode OCR JSON";

// The most input a run reads, from a file or from standard input: far above
// any real image (a 100-megapixel PNG screenshot is a few tens of MB), and
// low enough that a host feeding endless bytes (/dev/zero, a runaway pipe)
// cannot make the helper exhaust the machine's memory. One byte more and the
// run fails, without reading further.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;  // 256 MiB

// The description of the "Vision OCR failed: " line when recognition runs
// out of memory.
inline constexpr std::string_view kOutOfMemoryDuringRecognition =
    "Not enough memory for text recognition";

// How a run ends, before anything is written: with status 0, `line` is the
// JSON answer for standard output; with status 1, the failure message for
// standard error. Neither carries its line feed.
struct RunOutcome {
  int exitStatus = 0;
  std::string line;
};

// Everything after reading the input: the empty-input answer, decoding,
// recognition, reading order and JSON. Writes nothing and never exits, so it
// can be driven byte buffer by byte buffer (the fuzz target does).
RunOutcome answerFor(std::span<const std::byte> inputData);

// Writes `message` and a line feed to standard error in one unbuffered write
// and exits with status 1. Writes nothing when `message` is not valid UTF-8.
[[noreturn]] void fail(std::string_view message);

// Runs the helper on its command line. Returns the exit status (0) after the
// answer has been written; failures do not return. When the answer cannot be
// written whole (standard output closed by the host, a full device), the exit
// status is 1: the host did not get its answer.
int runOcr(int argc, const char* const* argv);

}  // namespace tarnwick::ocr
