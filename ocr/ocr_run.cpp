#include "ocr_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ocr_hit.h"
#include "ocr_json.h"
#include "platform/image_decoding.h"
#include "platform/system_version.h"
#include "platform/text_recognition.h"
#include "utf8.h"

namespace tarnwick::ocr {
namespace {

// The input as read. It grows with realloc, which glibc does for large
// blocks by remapping their pages instead of copying them, and leaves new
// room unwritten until a read fills it: reading a stream to the limit costs
// about the limit in memory, not one and a half times it.
class InputBytes {
 public:
  InputBytes() = default;
  InputBytes(InputBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  InputBytes& operator=(InputBytes&&) = delete;
  ~InputBytes() { std::free(data_); }

  // Makes room for `capacity` bytes in all; throws std::bad_alloc when
  // memory runs out, keeping what was read.
  void reserve(std::size_t capacity) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(grown);
    capacity_ = capacity;
  }
  std::byte* unused() { return data_ + size_; }
  std::size_t unusedSize() const { return capacity_ - size_; }
  void markUsed(std::size_t count) { size_ += count; }
  std::size_t size() const { return size_; }
  std::span<const std::byte> bytes() const { return {data_, size_}; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

enum class ReadEnd { complete, readError, tooLarge };

// The buffer's next size while reading a stream of unknown length: doubling,
// up to one byte over the limit, which is all it takes to tell that the
// input is too large.
std::size_t grownSize(std::size_t size) {
  constexpr std::size_t kFirstSize = 64 * 1024;
  if (size < kFirstSize) return kFirstSize;
  return size * 2 >= kMaxInputBytes ? kMaxInputBytes + 1 : size * 2;
}

// Reads `fd` to its end into `input`, stopping as soon as the input proves
// longer than `kMaxInputBytes`. A regular file's size is known up front: one
// that is too large is refused unread, and the others are read into a buffer
// of their size. Pipes, sockets and devices (/dev/stdin, /dev/zero, process
// substitution) are read the same way, with a buffer that grows as they
// deliver. Throws std::bad_alloc when memory runs out.
ReadEnd readAtMostLimit(int fd, InputBytes& input) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > kMaxInputBytes) return ReadEnd::tooLarge;
    // One byte more, so that a file that grows while it is read is noticed.
    input.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  for (;;) {
    if (input.unusedSize() == 0) {
      if (input.size() > kMaxInputBytes) return ReadEnd::tooLarge;
      input.reserve(grownSize(input.size()));
    }
    const ssize_t count = ::read(fd, input.unused(), input.unusedSize());
    if (count == 0) return ReadEnd::complete;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return ReadEnd::readError;
    input.markUsed(static_cast<std::size_t>(count));
  }
}

// Writes `text` and a line feed, continuing after partial writes; false
// when a write fails. Allocates nothing, so a failure line still goes out
// when memory has run out.
bool writeLine(int fd, std::string_view text) {
  char lineFeed = '\n';
  iovec pieces[2] = {{const_cast<char*>(text.data()), text.size()}, {&lineFeed, 1}};
  iovec* next = pieces;
  std::size_t count = 2;
  while (count > 0) {
    const ssize_t written = ::writev(fd, next, static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto remaining = static_cast<std::size_t>(written);
    while (count > 0 && remaining >= next->iov_len) {
      remaining -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + remaining;
      next->iov_len -= remaining;
    }
  }
  return true;
}

RunOutcome failure(std::string message) { return RunOutcome{1, std::move(message)}; }

bool selectsStandardInput(int argc, const char* const* argv) {
  return argc < 2 || std::strcmp(argv[1], "-") == 0;
}

// The path as typed, for its failure line; bytes that are not UTF-8 become
// U+FFFD so the line stays readable text.
RunOutcome couldNotRead(const char* path) {
  return failure(std::string(kCouldNotReadImageFile) + repairUtf8(path));
}

// The whole file, or its failure line. A file that cannot be held in memory
// (too large, or memory ran out while reading it) cannot be read.
std::variant<InputBytes, RunOutcome> readFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return couldNotRead(path);
  ReadEnd end = ReadEnd::readError;
  {
    InputBytes input;
    try {
      end = readAtMostLimit(fd, input);
    } catch (const std::bad_alloc&) {
    }
    if (end == ReadEnd::complete) {
      ::close(fd);
      return input;
    }
  }  // the failure line needs a little memory of its own
  ::close(fd);
  return couldNotRead(path);
}

// Standard input up to its end. A stream that fails part-way ends the input
// there, as the end of the stream would. Input that is too large, or that
// memory cannot hold, is no image the helper can decode.
std::variant<InputBytes, RunOutcome> readStandardInput() {
  bool tooMuch = false;
  {
    InputBytes input;
    try {
      tooMuch = readAtMostLimit(STDIN_FILENO, input) == ReadEnd::tooLarge;
    } catch (const std::bad_alloc&) {
      tooMuch = true;
    }
    if (!tooMuch) return input;
  }  // the failure line needs a little memory of its own
  return failure(std::string(kCouldNotDecodeImageData));
}

std::variant<InputBytes, RunOutcome> readInput(int argc, const char* const* argv) {
  if (selectsStandardInput(argc, argv)) return readStandardInput();
  return readFile(argv[1]);
}

// The first image, or none when the bytes hold no decodable image or memory
// runs out while decoding it.
std::optional<Image> decode(std::span<const std::byte> inputData) {
  try {
    const auto source = ImageSource::create(inputData);
    if (!source) return std::nullopt;
    return source->firstImage();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void applyRecognitionSettings(TextRecognitionRequest& request) {
  request.setRecognitionLevel(RecognitionLevel::accurate);
  request.setUsesLanguageCorrection(true);
  request.setRecognitionLanguages({"zh-Hans", "zh-Hant", "en-US"});
  if (systemSupportsLanguageDetection()) request.setAutomaticallyDetectsLanguage(true);
}

// Creates, configures and performs the one request; the hits in the
// recognizer's order, or the failure line.
std::variant<std::vector<OcrHit>, RunOutcome> recognize(const Image& image) {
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
    return failure(std::string(kVisionOcrFailed) + performError->localizedDescription);
  }
  if (requestError)
    return failure(std::string(kVisionOcrError) + requestError->localizedDescription);
  return hits;
}

// Recognition as one step whose failures, running out of memory included,
// each have their line. The engine allocates as it goes; running out of
// memory anywhere in it means the call could not be performed.
std::variant<std::vector<OcrHit>, RunOutcome> recognizeOrFail(const Image& image) {
  try {
    return recognize(image);
  } catch (const std::bad_alloc&) {
    return failure(std::string(kVisionOcrFailed) + std::string(kOutOfMemoryDuringRecognition));
  }
}

RunOutcome encode(std::vector<OcrHit>& hits) {
  try {
    sortInReadingOrder(hits);
    auto json = encodeHits(hits);
    if (!json || !isValidUtf8(*json)) return failure(std::string(kFailedToEncodeOcrJson));
    return RunOutcome{0, std::move(*json)};
  } catch (const std::bad_alloc&) {
    return failure(std::string(kFailedToEncodeOcrJson));
  }
}

// Writes the answer line; status 1 when it could not be written whole.
int answer(std::string_view json) { return writeLine(STDOUT_FILENO, json) ? 0 : 1; }

}  // namespace

RunOutcome answerFor(std::span<const std::byte> inputData) {
  if (inputData.empty()) return RunOutcome{0, "[]"};
  std::optional<Image> image = decode(inputData);
  if (!image) return failure(std::string(kCouldNotDecodeImageData));
  auto recognition = recognizeOrFail(*image);
  image.reset();
  if (auto* failed = std::get_if<RunOutcome>(&recognition)) return std::move(*failed);
  return encode(std::get<std::vector<OcrHit>>(recognition));
}

void fail(std::string_view message) {
  if (isValidUtf8(message)) writeLine(STDERR_FILENO, message);
  std::exit(1);
}

int runOcr(int argc, const char* const* argv) {
  // A host that closes standard output early makes the answer's write fail
  // (status 1) instead of killing the helper with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  RunOutcome outcome = [&] {
    auto input = readInput(argc, argv);
    if (auto* failed = std::get_if<RunOutcome>(&input)) return std::move(*failed);
    return answerFor(std::get<InputBytes>(input).bytes());
  }();
  if (outcome.exitStatus != 0) fail(outcome.line);
  return answer(outcome.line);
}

}  // namespace tarnwick::ocr
