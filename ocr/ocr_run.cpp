#include "ocr_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ocr_hit.h"
#include "ocr_json.h"
#include "platform/image_decoding.h"
#include "platform/system_version.h"
#include "platform/text_recognition.h"
#include "utf8.h"

namespace tarnwick::ocr {
namespace {

using Bytes = std::vector<std::byte>;

// Reads `fd` to its end; false when a read fails.
bool readAll(int fd, Bytes& bytes) {
  std::byte buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// The whole file, or none when it cannot be opened or read (a directory
// opens but cannot be read).
std::optional<Bytes> readFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes bytes;
  const bool complete = readAll(fd, bytes);
  ::close(fd);
  if (!complete) return std::nullopt;
  return bytes;
}

// Standard input up to its end. A stream that fails part-way ends the input
// there, as the end of the stream would.
Bytes readStandardInput() {
  Bytes bytes;
  readAll(STDIN_FILENO, bytes);
  return bytes;
}

bool selectsStandardInput(int argc, const char* const* argv) {
  return argc < 2 || std::strcmp(argv[1], "-") == 0;
}

Bytes readInput(int argc, const char* const* argv) {
  if (selectsStandardInput(argc, argv)) return readStandardInput();
  const char* path = argv[1];
  auto bytes = readFile(path);
  // The path is shown as typed; bytes that are not UTF-8 become U+FFFD so the
  // line stays readable text.
  if (!bytes) fail(std::string(kCouldNotReadImageFile) + repairUtf8(path));
  return std::move(*bytes);
}

[[noreturn]] void answer(std::string_view json) {
  std::string line(json);
  line += '\n';
  writeAll(STDOUT_FILENO, line);
  std::exit(0);
}

Image decode(const Bytes& inputData) {
  const auto source = ImageSource::create(inputData);
  if (!source) fail(kCouldNotDecodeImageData);
  auto image = source->firstImage();
  if (!image) fail(kCouldNotDecodeImageData);
  return std::move(*image);
}

void applyRecognitionSettings(TextRecognitionRequest& request) {
  request.setRecognitionLevel(RecognitionLevel::accurate);
  request.setUsesLanguageCorrection(true);
  request.setRecognitionLanguages({"zh-Hans", "zh-Hant", "en-US"});
  if (systemSupportsLanguageDetection()) request.setAutomaticallyDetectsLanguage(true);
}

}  // namespace

void fail(std::string_view message) {
  if (isValidUtf8(message)) {
    std::string line(message);
    line += '\n';
    writeAll(STDERR_FILENO, line);
  }
  std::exit(1);
}

int runOcr(int argc, const char* const* argv) {
  const Bytes inputData = readInput(argc, argv);
  if (inputData.empty()) answer("[]");

  const Image image = decode(inputData);
  const auto imgWidth = static_cast<double>(image.width());
  const auto imgHeight = static_cast<double>(image.height());

  std::vector<OcrHit> hits;
  std::optional<RecognitionError> requestError;
  TextRecognitionRequest request(
      [&](const TextRecognitionRequest& finished, const std::optional<RecognitionError>& error) {
        if (error) {
          requestError = error;
          return;
        }
        appendHits(finished.results(), imgWidth, imgHeight, hits);
      });
  applyRecognitionSettings(request);

  ImageRequestHandler handler(image);
  if (auto performError = handler.perform(request)) {
    fail(std::string(kVisionOcrFailed) + performError->localizedDescription);
  }
  if (requestError) fail(std::string(kVisionOcrError) + requestError->localizedDescription);

  sortInReadingOrder(hits);
  const auto json = encodeHits(hits);
  if (!json || !isValidUtf8(*json)) fail(kFailedToEncodeOcrJson);
  answer(*json);
}

}  // namespace tarnwick::ocr
