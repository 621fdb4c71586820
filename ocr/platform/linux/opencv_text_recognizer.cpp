// PP-OCRv4 detection and recognition on OpenCV's DNN module.
#include "platform/linux/opencv_text_recognizer.h"

#include <malloc.h>
#include <sched.h>

#include <zlib.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <regex>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>

namespace tarnwick::ocr {

// The cores this process may run on (it may be pinned to fewer than the
// machine has).
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

bool roomFor(std::size_t bytes) {
  void* probe = std::malloc(bytes);
  // Keeps the compiler from taking the allocation away with the free.
  asm volatile("" : : "r"(probe) : "memory");
  std::free(probe);
  return probe != nullptr;
}

namespace {

namespace fs = std::filesystem;

// The detector's input: the image scaled to 0..1, then by channel (blue,
// green, red: the order the models were trained in) minus the mean over
// the deviation of ImageNet, padded with zeros to a multiple of 32.
constexpr float kDetectorMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDetectorDeviation[3] = {0.229f, 0.224f, 0.225f};
constexpr int kDetectorAlignment = 32;

// Larger images are detected in tiles of this side, overlapping by
// kTileOverlap so that no line is cut where two tiles meet: the network's
// memory grows with the pixels, about 0.3 KB a pixel, and OpenCV 4.6 crashes
// on inputs of 2048 x 2048 or 2560 x 1440 (not on 1984 x 1984).
constexpr int kLargestTile = 1920;
constexpr int kTileOverlap = 96;

// A pixel of the probability map above this belongs to a line, and a line is
// kept when its mean probability reaches kLineScore (PaddleOCR's defaults).
constexpr float kPixelThreshold = 0.3f;
constexpr float kLineScore = 0.6f;
// Regions thinner than this are specks, not text.
constexpr int kSmallestRegion = 3;
// The detector learns each line shrunk; its region grows back by area x
// kUnclipRatio / perimeter on every side.
constexpr double kUnclipRatio = 1.5;

// The recognizer reads a line scaled to 48 rows, values to -1..1; each of
// its time steps covers 8 columns of that input.
constexpr int kRecognizerHeight = 48;
constexpr int kColumnsPerStep = 8;
// Pieces share one input, left to right, this many columns apart: the
// recognizer reads several short lines in one pass for the price of one
// long one.
constexpr int kPieceGap = 2 * kColumnsPerStep;

// Below this many inputs for each thread, another thread loading its own
// recognizer (about 70 ms) costs more than it saves.
constexpr std::size_t kPiecesPerThread = 2;
constexpr unsigned kMostThreads = 4;
constexpr unsigned kMostDetectorThreads = 8;

[[noreturn]] void modelFails(const fs::path& file, const std::string& what) {
  throw ModelError{"The recognition model file " + file.string() + " " + what};
}

// A failure of OpenCV's, as the caller reports it: std::bad_alloc where
// memory ran out (OpenCV says so, or reports a parsing or shape failure
// while memory is short: about what loading and a pass take), else a
// ModelError saying `what` of the file.
[[noreturn]] void rethrowOpenCvFailure(const cv::Exception& e, const fs::path& file,
                                       const std::string& what) {
  constexpr std::size_t kRoomForAPass = std::size_t{128} << 20;
  if (e.code == cv::Error::StsNoMem || !roomFor(kRoomForAPass)) throw std::bad_alloc();
  modelFails(file, what);
}

// What the build wrote into the folder: each file's size and CRC-32
// (manifest.txt, one "NAME SIZE CRC32" a line), so that a file damaged since
// is refused rather than read as a model that recognizes garbage.
struct ManifestEntry {
  std::uintmax_t size = 0;
  std::uint32_t crc = 0;
};
using Manifest = std::map<std::string, ManifestEntry>;

Manifest readManifest(const fs::path& directory) {
  const fs::path file = directory / "manifest.txt";
  std::ifstream in(file);
  if (!in) {
    throw ModelError{"The recognition models in " + directory.string() +
                     " are incomplete (manifest.txt is missing)"};
  }
  Manifest manifest;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    ManifestEntry entry;
    if (fields >> name >> entry.size >> std::hex >> entry.crc) manifest[name] = entry;
  }
  return manifest;
}

using Bytes = std::shared_ptr<const std::vector<char>>;

// The whole file, checked against the manifest.
Bytes verifiedBytes(const Manifest& manifest, const fs::path& directory, const std::string& name) {
  const fs::path file = directory / name;
  const auto entry = manifest.find(name);
  std::error_code error;
  if (entry == manifest.end() || !fs::is_regular_file(file, error)) modelFails(file, "is missing");
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size != entry->second.size) {
    modelFails(file, "is damaged (" + std::to_string(error ? 0 : size) + " bytes where " +
                         std::to_string(entry->second.size) + " were installed)");
  }
  auto bytes = std::make_shared<std::vector<char>>(size);
  std::ifstream in(file, std::ios::binary);
  if (!in.read(bytes->data(), static_cast<std::streamsize>(size)))
    modelFails(file, "cannot be read");
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes->data()), bytes->size()));
  if (crc != entry->second.crc) modelFails(file, "is damaged (its checksum does not match)");
  return bytes;
}

cv::dnn::Net loadNet(const Bytes& bytes, const fs::path& file) {
  try {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes->data(), bytes->size());
    if (net.empty()) modelFails(file, "holds no network");
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  } catch (const cv::Exception& e) {
    rethrowOpenCvFailure(e, file, "could not be loaded (damaged, or not a model OpenCV reads)");
  }
}

std::vector<std::string> keysOf(const Bytes& bytes, const fs::path& file) {
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    keys.push_back(line);
  }
  if (keys.empty()) throw ModelError{"The recognition key list " + file.string() + " is empty"};
  return keys;
}

// Every recognizer-WIDTH.onnx the manifest names, narrowest first.
std::vector<std::pair<int, std::string>> recognizersIn(const Manifest& manifest,
                                                       const fs::path& directory) {
  static const std::regex name(R"(recognizer-([0-9]{2,5})\.onnx)");
  std::vector<std::pair<int, std::string>> recognizers;
  for (const auto& [file, entry] : manifest) {
    std::smatch match;
    if (!std::regex_match(file, match, name)) continue;
    const int width = std::stoi(match[1].str());
    if (width > 0 && width % kColumnsPerStep == 0) recognizers.push_back({width, file});
  }
  if (recognizers.empty()) {
    throw ModelError{"The recognition models in " + directory.string() +
                     " lack the line recognizer (recognizer-WIDTH.onnx)"};
  }
  std::sort(recognizers.begin(), recognizers.end());
  return recognizers;
}

// The networks allocate and free large buffers for every pass. glibc would
// map each one on its own and unmap it after, so that every pass faults its
// pages in again (and every unmapping interrupts the other threads). Kept
// in the heap instead, and the heap not given back, the pages are faulted
// in once. One heap for every thread: each further heap of glibc's reserves
// 64 MB of address space, which a host's memory limit counts (eight heaps
// let the threads wait less for one another's allocations, a few per cent
// of the CPU time, but made OpenCV's threads fail to start under limits
// that one heap fits in).
void keepBuffersInTheHeap() {
  constexpr int kLargestHeapBlock = 32 << 20;  // glibc's upper limit
  constexpr int kKeptFree = 512 << 20;
  constexpr int kHeaps = 1;
  mallopt(M_ARENA_MAX, kHeaps);
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

// OpenCV's threads (TBB's) are started on its first parallel loop, by one
// another; one that cannot start, for want of memory, ends the process
// from inside TBB. So they are started here, before the models take their
// memory, and only where there is room for their stacks and more: where
// there is not, memory has run out before recognition could start.
void startDetectorThreads() {
  constexpr std::size_t kRoomForAThread = std::size_t{16} << 20;
  const unsigned threads = std::min(kMostDetectorThreads, usableCores());
  if (!roomFor(threads * kRoomForAThread)) throw std::bad_alloc();
  cv::setNumThreads(static_cast<int>(threads));
  // TBB starts its threads as work waits for them: each part of this loop
  // waits a moment for the others, so that all start now.
  std::atomic<unsigned> arrived{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(threads)),
      [&](const cv::Range& range) {
        arrived += static_cast<unsigned>(range.size());
        while (arrived < threads && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      static_cast<double>(threads));
}

// The detector's input for the part `tile` of the image.
cv::Mat detectorInput(const RgbImage& image, const cv::Rect& tile) {
  const int height =
      (tile.height + kDetectorAlignment - 1) / kDetectorAlignment * kDetectorAlignment;
  const int width = (tile.width + kDetectorAlignment - 1) / kDetectorAlignment * kDetectorAlignment;
  const int sizes[] = {1, 3, height, width};
  cv::Mat blob(4, sizes, CV_32F, cv::Scalar(0));
  for (int c = 0; c < 3; ++c) {
    // Channel c of the blob is blue, green, red: RGB channel 2 - c.
    const int source = 2 - c;
    const float scale = 1.0f / (255.0f * kDetectorDeviation[c]);
    const float offset = -kDetectorMean[c] / kDetectorDeviation[c];
    for (int y = 0; y < tile.height; ++y) {
      float* row = blob.ptr<float>(0, c, y);
      const std::uint8_t* pixel = image.at(tile.x, tile.y + y) + source;
      for (int x = 0; x < tile.width; ++x, pixel += 3) row[x] = *pixel * scale + offset;
    }
  }
  return blob;
}

// Tiles covering the image: each `core` is written to the map, `input` adds
// the overlap around it that the network sees.
struct Tile {
  cv::Rect input;
  cv::Rect core;
};

// Along one side: the input span of each tile and the core span it writes.
// As few tiles as reach across, all of the same size (the network keeps one
// shape for all of them) and no longer than neighbours overlapping by twice
// kTileOverlap need: a 3840-pixel side takes three tiles of 1408, not three
// of 1920. Each core reaches halfway into the overlaps.
struct Span {
  int inputBegin, inputEnd, coreBegin, coreEnd;
};

std::vector<Span> tileSpans(int length) {
  if (length <= kLargestTile) return {{0, length, 0, length}};
  const int step = kLargestTile - 2 * kTileOverlap;
  const int tiles = (length - kLargestTile + step - 1) / step + 1;
  const int tile = (length + (tiles - 1) * 2 * kTileOverlap + tiles - 1) / tiles;
  std::vector<int> begins(tiles);
  for (int i = 0; i < tiles; ++i) {
    begins[i] = static_cast<int>(static_cast<long long>(length - tile) * i / (tiles - 1));
  }
  std::vector<Span> spans;
  for (int i = 0; i < tiles; ++i) {
    const int coreBegin = i == 0 ? 0 : (begins[i - 1] + tile + begins[i]) / 2;
    const int coreEnd = i + 1 == tiles ? length : (begins[i] + tile + begins[i + 1]) / 2;
    spans.push_back({begins[i], begins[i] + tile, coreBegin, coreEnd});
  }
  return spans;
}

std::vector<Tile> tilesOf(int width, int height) {
  std::vector<Tile> tiles;
  for (const Span& row : tileSpans(height)) {
    for (const Span& column : tileSpans(width)) {
      tiles.push_back({cv::Rect(column.inputBegin, row.inputBegin,
                                column.inputEnd - column.inputBegin, row.inputEnd - row.inputBegin),
                       cv::Rect(column.coreBegin, row.coreBegin, column.coreEnd - column.coreBegin,
                                row.coreEnd - row.coreBegin)});
    }
  }
  return tiles;
}

std::vector<DetectedLine> linesOfMap(const cv::Mat& probability, int width, int height) {
  cv::Mat mask = probability > static_cast<int>(kPixelThreshold * 255);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  std::vector<double> sums(count, 0.0);
  for (int y = 0; y < labels.rows; ++y) {
    const int* label = labels.ptr<int>(y);
    const std::uint8_t* p = probability.ptr<std::uint8_t>(y);
    for (int x = 0; x < labels.cols; ++x) sums[label[x]] += p[x];
  }
  std::vector<DetectedLine> lines;
  for (int i = 1; i < count; ++i) {
    const int left = stats.at<int>(i, cv::CC_STAT_LEFT), top = stats.at<int>(i, cv::CC_STAT_TOP);
    const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    const int area = stats.at<int>(i, cv::CC_STAT_AREA);
    if (std::min(w, h) < kSmallestRegion) continue;
    if (sums[i] / area < kLineScore * 255) continue;
    const double grow = static_cast<double>(w) * h * kUnclipRatio / (2.0 * (w + h));
    const PixelBox core{left, top, left + w, top + h};
    const PixelBox box{
        static_cast<int>(std::floor(left - grow)), static_cast<int>(std::floor(top - grow)),
        static_cast<int>(std::ceil(left + w + grow)), static_cast<int>(std::ceil(top + h + grow))};
    lines.push_back({core, clippedTo(box, width, height)});
  }
  return lines;
}

// One piece scaled for the recognizer: 48 rows high, its columns in
// proportion, as blue, green, red planes of values -1..1.
struct ScaledPiece {
  int width = 0;
  double scale = 1;  // recognizer columns per image column
  cv::Mat planes[3];
};

ScaledPiece scaledPiece(const RgbImage& image, const PixelBox& box, int widest) {
  ScaledPiece piece;
  const cv::Mat whole(image.height, image.width, CV_8UC3,
                      const_cast<std::uint8_t*>(image.pixels.data()));
  const cv::Mat crop = whole(cv::Rect(box.left, box.top, box.width(), box.height()));
  piece.scale = static_cast<double>(kRecognizerHeight) / box.height();
  piece.width = std::clamp(static_cast<int>(std::lround(box.width() * piece.scale)), 1, widest);
  cv::Mat resized;
  const int interpolation = piece.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR;
  cv::resize(crop, resized, cv::Size(piece.width, kRecognizerHeight), 0, 0, interpolation);
  piece.scale = static_cast<double>(piece.width) / box.width();
  cv::Mat values;
  resized.convertTo(values, CV_32FC3, 2.0 / 255.0, -1.0);
  cv::Mat rgb[3];
  cv::split(values, rgb);
  for (int c = 0; c < 3; ++c) piece.planes[c] = rgb[2 - c];
  return piece;
}

// Pieces that share one recognizer input: each with its first column there.
struct Slot {
  std::vector<std::pair<std::size_t, int>> pieces;
  int used = 0;
};

// Where the next piece would start in `slot`: past the gap after its last
// piece, on a time step of its own.
int nextStart(const Slot& slot) {
  if (slot.pieces.empty()) return 0;
  return (slot.used + kPieceGap + kColumnsPerStep - 1) / kColumnsPerStep * kColumnsPerStep;
}

// The widest pieces first, each into the first slot with room for it (first
// fit decreasing): fewer and fuller passes than in the pieces' own order.
std::vector<Slot> packed(const std::vector<ScaledPiece>& pieces, int width) {
  std::vector<std::size_t> order(pieces.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pieces[a].width > pieces[b].width; });
  std::vector<Slot> slots;
  for (const std::size_t i : order) {
    const int needed = pieces[i].width;
    auto slot = std::find_if(slots.begin(), slots.end(),
                             [&](const Slot& s) { return nextStart(s) + needed <= width; });
    if (slot == slots.end()) slot = slots.insert(slots.end(), Slot{});
    const int at = nextStart(*slot);
    slot->pieces.push_back({i, at});
    slot->used = at + needed;
  }
  return slots;
}

}  // namespace

// One converted recognizer: its input width and file, read and checked
// against the manifest when it is first needed (or preloaded).
struct Recognizer {
  int width = 0;
  std::string name;
  fs::path file;
  ManifestEntry entry;
  std::mutex reading;
  Bytes bytes;
  std::exception_ptr unreadable;
  std::future<cv::dnn::Net> preloaded;

  // Read once by whichever thread comes first; a failure is every
  // thread's.
  const Bytes& verified(const fs::path& directory) {
    std::lock_guard lock(reading);
    if (!bytes && !unreadable) {
      try {
        bytes = verifiedBytes({{name, entry}}, directory, name);
      } catch (...) {
        unreadable = std::current_exception();
      }
    }
    if (unreadable) std::rethrow_exception(unreadable);
    return bytes;
  }
  // A network for one thread to read with: the preloaded one, one that an
  // earlier reading gave back, or a new one.
  cv::dnn::Net take(const fs::path& directory) {
    std::future<cv::dnn::Net> loading;
    {
      std::lock_guard lock(pool);
      if (preloaded.valid()) {
        loading = std::move(preloaded);
      } else if (!idle.empty()) {
        cv::dnn::Net net = idle.back();
        idle.pop_back();
        return net;
      }
    }
    if (loading.valid()) return loading.get();
    return loadNet(verified(directory), file);
  }
  void giveBack(cv::dnn::Net net) {
    std::lock_guard lock(pool);
    idle.push_back(std::move(net));
  }

 private:
  std::mutex pool;
  std::vector<cv::dnn::Net> idle;
};

struct PpOcrEngine::Models {
  std::mutex readingsLock;
  int readings = 0;  // running at once
  fs::path directory;
  cv::dnn::Net detector;
  std::vector<std::string> keys;
  Recognizer reader;  // the one width that reads this image
};

namespace {

// One call of read while it runs; the first of several running at once
// sets OpenCV's threads to `threads` for all of them.
class ActiveReading {
 public:
  ActiveReading(std::mutex& readingsLock, int& readings, unsigned threads)
      : lock_(readingsLock), count_(readings) {
    std::lock_guard lock(lock_);
    if (count_++ == 0) cv::setNumThreads(static_cast<int>(threads));
  }
  ~ActiveReading() {
    std::lock_guard lock(lock_);
    --count_;
  }
  ActiveReading(const ActiveReading&) = delete;
  ActiveReading& operator=(const ActiveReading&) = delete;

 private:
  std::mutex& lock_;
  int& count_;
};

}  // namespace

PpOcrEngine::PpOcrEngine(std::unique_ptr<Models> models) : models_(std::move(models)) {}
PpOcrEngine::~PpOcrEngine() {
  // A recognizer still loading is waited for; its failure no longer matters.
  if (!models_->reader.preloaded.valid()) return;
  try {
    models_->reader.preloaded.get();
  } catch (...) {
  }
}

void PpOcrEngine::prepareProcess() {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  keepBuffersInTheHeap();
  startDetectorThreads();
}

std::unique_ptr<PpOcrEngine> PpOcrEngine::load(const std::string& directoryName, bool manyLines) {
  auto models = std::make_unique<Models>();
  models->directory = directoryName;
  std::error_code error;
  if (!fs::is_directory(models->directory, error)) {
    throw ModelError{"The recognition models are not installed (no folder " + directoryName + ")"};
  }
  const Manifest manifest = readManifest(models->directory);
  const auto recognizers = recognizersIn(manifest, models->directory);
  Recognizer& reader = models->reader;
  std::tie(reader.width, reader.name) = manyLines ? recognizers.back() : recognizers.front();
  reader.file = models->directory / reader.name;
  reader.entry = manifest.at(reader.name);
  reader.preloaded = std::async(std::launch::async, [&reader, directory = models->directory] {
    return loadNet(reader.verified(directory), reader.file);
  });
  const fs::path detector = models->directory / "detector.onnx";
  models->detector = loadNet(verifiedBytes(manifest, models->directory, "detector.onnx"), detector);
  models->keys = keysOf(verifiedBytes(manifest, models->directory, "keys.txt"),
                        models->directory / "keys.txt");
  return std::unique_ptr<PpOcrEngine>(new PpOcrEngine(std::move(models)));
}

std::vector<DetectedLine> PpOcrEngine::detect(const RgbImage& image) {
  const fs::path file = models_->directory / "detector.onnx";
  cv::setNumThreads(static_cast<int>(std::min(kMostDetectorThreads, usableCores())));
  // The probability of each pixel, 0..255, stitched from the tiles' cores.
  cv::Mat probability(image.height, image.width, CV_8U, cv::Scalar(0));
  for (const Tile& tile : tilesOf(image.width, image.height)) {
    cv::Mat output;
    try {
      models_->detector.setInput(detectorInput(image, tile.input));
      output = models_->detector.forward();
    } catch (const cv::Exception& e) {
      rethrowOpenCvFailure(e, file, "is not a text detection model");
    }
    if (output.dims != 4 || output.size[0] != 1 || output.size[1] != 1 ||
        output.size[2] < tile.input.height || output.size[3] < tile.input.width) {
      modelFails(file, "is not a text detection model (it gives no probability map)");
    }
    const cv::Mat map(output.size[2], output.size[3], CV_32F, output.ptr<float>());
    const cv::Rect core(tile.core.x - tile.input.x, tile.core.y - tile.input.y, tile.core.width,
                        tile.core.height);
    map(core).convertTo(probability(tile.core), CV_8U, 255.0);
  }
  // The detector runs once; its buffers (hundreds of MB for a large screen)
  // are given back before the recognizers take theirs.
  models_->detector = cv::dnn::Net();
  return linesOfMap(probability, image.width, image.height);
}

int PpOcrEngine::widestPiece(int height) const {
  return std::max(1, models_->reader.width * height / kRecognizerHeight);
}

std::vector<PieceReading> PpOcrEngine::read(const RgbImage& image,
                                            const std::vector<LinePiece>& pieces) {
  std::vector<PieceReading> readings(pieces.size());
  if (pieces.empty()) return readings;
  std::vector<ScaledPiece> scaled;
  scaled.reserve(pieces.size());
  Recognizer* recognizer = &models_->reader;
  const int width = recognizer->width;
  for (const LinePiece& piece : pieces) scaled.push_back(scaledPiece(image, piece.box, width));
  const std::vector<Slot> slots = packed(scaled, width);
  const unsigned threads = static_cast<unsigned>(
      std::clamp<std::size_t>((slots.size() + kPiecesPerThread - 1) / kPiecesPerThread, 1,
                              std::min(kMostThreads, usableCores())));
  // Several threads each read their slots on their own: OpenCV's threads
  // inside each pass would only wait for one another. One thread (a line or
  // two) has them to itself. Only a reading that starts alone sets them:
  // changing them restarts OpenCV's pool, which must not happen under a
  // pass of another reading.
  const ActiveReading active(models_->readingsLock, models_->readings,
                             threads == 1 ? std::min(kMostDetectorThreads, usableCores()) : 0);
  const std::size_t classes = models_->keys.size() + 2;  // the blank first, a space last

  // Whether the recognizer read a space after the last character of a piece.
  std::vector<char> spaceAhead(pieces.size(), false);
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto readSlots = [&](cv::dnn::Net net) {
    const int sizes[] = {1, 3, kRecognizerHeight, width};
    cv::Mat input(4, sizes, CV_32F);
    for (std::size_t s; (s = next++) < slots.size();) {
      input.setTo(cv::Scalar(0));
      for (const auto& [index, at] : slots[s].pieces) {
        for (int c = 0; c < 3; ++c) {
          cv::Mat plane(kRecognizerHeight, width, CV_32F, input.ptr<float>(0, c));
          scaled[index].planes[c].copyTo(
              plane(cv::Rect(at, 0, scaled[index].width, kRecognizerHeight)));
        }
      }
      cv::Mat output;
      try {
        net.setInput(input);
        output = net.forward();
      } catch (const cv::Exception& e) {
        rethrowOpenCvFailure(e, recognizer->file, "is not a line recognition model");
      }
      if (output.dims != 3 || output.size[0] != 1 || output.size[1] != width / kColumnsPerStep) {
        modelFails(recognizer->file, "is not a line recognition model (it gives no characters)");
      }
      if (static_cast<std::size_t>(output.size[2]) != classes) {
        throw ModelError{"The recognition key list " + (models_->directory / "keys.txt").string() +
                         " holds " + std::to_string(models_->keys.size()) +
                         " keys, but the recognizer reads " + std::to_string(output.size[2] - 2) +
                         " characters"};
      }
      const std::span<const float> probabilities(
          output.ptr<float>(), static_cast<std::size_t>(output.size[1]) * classes);
      for (const CtcCharacter& c :
           greedyCtc(probabilities, output.size[1], static_cast<int>(classes))) {
        const int centre = (c.firstStep + c.lastStep + 1) * kColumnsPerStep / 2;
        // The piece whose columns (with half the gap on each side) hold the character.
        for (const auto& [index, at] : slots[s].pieces) {
          if (centre < at - kPieceGap / 2 || centre >= at + scaled[index].width + kPieceGap / 2)
            continue;
          PieceReading& reading = readings[index];
          if (static_cast<std::size_t>(c.classIndex) == classes - 1) {
            spaceAhead[index] = true;
            break;
          }
          const double scale = scaled[index].scale;
          reading.characters.push_back(
              {models_->keys[c.classIndex - 1],
               static_cast<int>((c.firstStep * kColumnsPerStep - at) / scale),
               static_cast<int>(((c.lastStep + 1) * kColumnsPerStep - at) / scale),
               spaceAhead[index] && !reading.characters.empty()});
          spaceAhead[index] = false;
          reading.confidence += c.probability;
          break;
        }
      }
    }
  };
  const auto readWithANet = [&] {
    try {
      cv::dnn::Net net = recognizer->take(models_->directory);
      readSlots(net);
      recognizer->giveBack(std::move(net));
    } catch (...) {
      std::lock_guard lock(failureLock);
      if (!failure) failure = std::current_exception();
      next = slots.size();
    }
  };
  std::vector<std::thread> helpers;
  // Where no more threads can be started (memory or tasks running out),
  // the ones there are do the reading.
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(readWithANet);
  } catch (const std::system_error&) {
  }
  readWithANet();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  for (PieceReading& reading : readings) {
    if (!reading.characters.empty())
      reading.confidence /= static_cast<float>(reading.characters.size());
  }
  return readings;
}

}  // namespace tarnwick::ocr
