// PP-OCRv4 detection and recognition on ONNX Runtime.
#include "platform/linux/onnxruntime_text_recognizer.h"

#include <malloc.h>
#include <stdlib.h>

#include <onnxruntime_cxx_api.h>
#include <zlib.h>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <new>
#include <numeric>
#include <sstream>
#include <unordered_set>

#include "platform/linux/machine_resources.h"

namespace tarnwick::ocr {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDetectorFile = "detector.onnx";
constexpr const char* kRecognizerFile = "recognizer.onnx";
constexpr const char* kKeysFile = "keys.txt";

// The detector's input: the image scaled to 0..1, then by channel (blue,
// green, red: the order the models were trained in) minus the mean over
// the deviation of ImageNet, padded with zeros to a multiple of 32.
constexpr float kDetectorMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDetectorDeviation[3] = {0.229f, 0.224f, 0.225f};
constexpr int kDetectorAlignment = 32;

// Larger images are detected in tiles of this side, overlapping by
// kTileOverlap so that no line is cut where two tiles meet: the runtime's
// buffers grow with the pixels of its input.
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
// The other characters each character keeps from the recognizer's output.
constexpr std::size_t kAlternatives = 3;
// The widest input, in recognizer columns: a page's pieces are packed into
// inputs of the wide one, a small image's into the narrow one.
constexpr int kNarrowInput = 320;
constexpr int kWideInput = 640;
constexpr int inputWidth(bool manyLines) { return manyLines ? kWideInput : kNarrowInput; }

// Images of up to this many pixels (a selection, a small window) hold a line
// or a few: they are read in narrow inputs, each pass on the runtime's
// threads.
constexpr std::size_t kSmallImagePixels = 640 * 480;

// Below this many inputs for each thread, another reading thread costs more
// than it saves.
constexpr std::size_t kInputsPerThread = 2;
constexpr unsigned kMostReadingThreads = 4;
constexpr unsigned kMostDetectorThreads = 4;

// Before the runtime takes memory for a session or a pass, this much must
// be there: where it is not, a failure of the runtime is memory running out.
constexpr std::size_t kRoomForAPass = std::size_t{128} << 20;

[[noreturn]] void modelFails(const fs::path& file, const std::string& what) {
  throw ModelError{"The recognition model file " + file.string() + " " + what};
}

// A failure of the runtime's, as the caller reports it: std::bad_alloc where
// memory ran out (the runtime says so, or fails while memory is short),
// else a ModelError saying `what` of the file.
[[noreturn]] void rethrowRuntimeFailure(const Ort::Exception& e, const fs::path& file,
                                        const std::string& what) {
  const std::string message = e.what();
  if (message.find("allocate") != std::string::npos || !roomFor(kRoomForAPass)) {
    throw std::bad_alloc();
  }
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

using Bytes = std::vector<char>;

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
  Bytes bytes(size);
  std::ifstream in(file, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    modelFails(file, "cannot be read");
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  if (crc != entry->second.crc) modelFails(file, "is damaged (its checksum does not match)");
  return bytes;
}

std::vector<std::string> keysOf(const Bytes& bytes, const fs::path& file) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    keys.push_back(line);
  }
  if (keys.empty()) throw ModelError{"The recognition key list " + file.string() + " is empty"};
  return keys;
}

// The runtime's own messages go nowhere: hosts read standard error as the
// helper's failure line.
void discardRuntimeMessage(void*, OrtLoggingLevel, const char*, const char*, const char*,
                           const char*) {}

// The runtime's environment, made once for the process (by the first
// session, about 20 ms) and ended with it, after every session (each lives
// inside one recognition).
Ort::Env& runtime() {
  static Ort::Env environment(ORT_LOGGING_LEVEL_FATAL, "tarnwick-ocr", discardRuntimeMessage,
                              nullptr);
  return environment;
}

// The runtime allocates and frees large buffers for every pass. glibc would
// map each one on its own and unmap it after, so that every pass faults its
// pages in again (and every unmapping interrupts the other threads). Kept
// in the heap instead, and the heap not given back, the pages are faulted
// in once. One heap for every thread: each further heap of glibc's reserves
// 64 MB of address space, which a host's memory limit counts (eight heaps
// let the threads wait less for one another's allocations, a few per cent
// of the CPU time, but made threads fail to start under limits that
// one heap fits in).
void keepBuffersInTheHeap() {
  constexpr int kLargestHeapBlock = 32 << 20;  // glibc's upper limit
  constexpr int kKeptFree = 512 << 20;
  constexpr int kHeaps = 1;
  mallopt(M_ARENA_MAX, kHeaps);
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

// How a session runs its passes.
struct SessionSettings {
  // The runtime's threads inside each pass (one: the pass runs on the
  // calling thread alone). They sleep between operators: spinning, four
  // threads read a 1280 x 800 page's detector pass in 0.13 s instead of
  // 0.28 s, and pages came 0.2 s sooner, but for a fifth more processor
  // time a page.
  unsigned threads = 1;
  // One block planned for every buffer of a pass at once: quicker for shapes
  // that come again, a larger peak than buffers taken from the arena as
  // they come.
  bool plannedMemory = true;
  // The build saved each model with the optimizations that hold on any
  // processor (fused operators). Laying the convolutions out for this
  // processor's vector width is left to the load: it makes the passes two
  // to three times quicker, for 30 to 40 ms more loading that a small
  // image's one or two passes do not win back.
  bool processorLayout = true;
};

Ort::Session sessionOf(const Bytes& bytes, const fs::path& file, const SessionSettings& settings) {
  if (!roomFor(kRoomForAPass)) throw std::bad_alloc();
  try {
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(static_cast<int>(settings.threads));
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
    options.SetGraphOptimizationLevel(settings.processorLayout
                                          ? GraphOptimizationLevel::ORT_ENABLE_ALL
                                          : GraphOptimizationLevel::ORT_DISABLE_ALL);
    options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
    if (!settings.plannedMemory) options.DisableMemPattern();
    options.AddConfigEntry("session.intra_op.allow_spinning", "0");
    return Ort::Session(runtime(), bytes.data(), bytes.size(), options);
  } catch (const Ort::Exception& e) {
    rethrowRuntimeFailure(e, file,
                          "could not be loaded (damaged, or not a model ONNX Runtime reads)");
  }
}

// The shape of a session's only input and only output, or empty where the
// model has another number of them.
struct Shapes {
  std::vector<std::int64_t> input, output;
};

Shapes shapesOf(Ort::Session& session) {
  if (session.GetInputCount() != 1 || session.GetOutputCount() != 1) return {};
  return {session.GetInputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape(),
          session.GetOutputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape()};
}

// A session with the names of its input and output.
struct Model {
  Ort::Session session{nullptr};
  std::string input, output;
};

Model modelOf(Ort::Session session) {
  Model model{std::move(session), {}, {}};
  Ort::AllocatorWithDefaultOptions allocator;
  model.input = model.session.GetInputNameAllocated(0, allocator).get();
  model.output = model.session.GetOutputNameAllocated(0, allocator).get();
  return model;
}

// The detector takes images of any size (1 x 3 x H x W) and gives the
// probability of each pixel (1 x 1 x H x W).
Model detectorOf(const Bytes& bytes, const fs::path& file, const SessionSettings& settings) {
  Ort::Session session = sessionOf(bytes, file, settings);
  const Shapes shapes = shapesOf(session);
  const auto open = [](std::int64_t side) { return side < 0; };
  if (shapes.input.size() != 4 || shapes.input[1] != 3 || !open(shapes.input[2]) ||
      !open(shapes.input[3])) {
    modelFails(file, "is not a text detection model (it takes no image of any size)");
  }
  if (shapes.output.size() != 4 || shapes.output[1] != 1) {
    modelFails(file, "is not a text detection model (it gives no probability map)");
  }
  return modelOf(std::move(session));
}

// The recognizer takes lines 48 rows high of any width (1 x 3 x 48 x W)
// and gives, for each 8 columns, the probability of each class (the CTC
// blank, the keys, a space).
Model recognizerOf(const Bytes& bytes, const fs::path& file, const SessionSettings& settings,
                   const std::vector<std::string>& keys, const fs::path& keysFile) {
  Ort::Session session = sessionOf(bytes, file, settings);
  const Shapes shapes = shapesOf(session);
  if (shapes.input.size() != 4 || shapes.input[1] != 3 || shapes.input[2] != kRecognizerHeight ||
      shapes.input[3] >= 0) {
    modelFails(file, "is not a line recognition model (it takes no line of any width)");
  }
  if (shapes.output.size() != 3 || shapes.output[2] <= 2) {
    modelFails(file, "is not a line recognition model (it gives no characters)");
  }
  if (static_cast<std::size_t>(shapes.output[2]) != keys.size() + 2) {
    throw ModelError{"The recognition key list " + keysFile.string() + " holds " +
                     std::to_string(keys.size()) + " keys, but the recognizer reads " +
                     std::to_string(shapes.output[2] - 2) + " characters"};
  }
  return modelOf(std::move(session));
}

// One pass of `model` on `input` of `shape`: its output's values and shape.
struct Output {
  Ort::Value value{nullptr};
  std::vector<std::int64_t> shape;
  const float* data() const { return value.GetTensorData<float>(); }
};

Output run(Model& model, std::vector<float>& input, const std::vector<std::int64_t>& shape) {
  const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(),
                                                            shape.data(), shape.size());
  const char* inputs[] = {model.input.c_str()};
  const char* outputs[] = {model.output.c_str()};
  std::vector<Ort::Value> values =
      model.session.Run(Ort::RunOptions{nullptr}, inputs, &tensor, 1, outputs, 1);
  Output output{std::move(values.front()), {}};
  output.shape = output.value.GetTensorTypeAndShapeInfo().GetShape();
  return output;
}

// The detector's input for the part `tile` of the image.
std::vector<float> detectorInput(const RgbImage& image, const cv::Rect& tile, int height,
                                 int width) {
  std::vector<float> blob(std::size_t{3} * height * width, 0.0f);
  for (int c = 0; c < 3; ++c) {
    // Channel c of the blob is blue, green, red: RGB channel 2 - c.
    const int source = 2 - c;
    const float scale = 1.0f / (255.0f * kDetectorDeviation[c]);
    const float offset = -kDetectorMean[c] / kDetectorDeviation[c];
    for (int y = 0; y < tile.height; ++y) {
      float* row = blob.data() + (static_cast<std::size_t>(c) * height + y) * width;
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

struct PpOcrEngine::Models {
  fs::path directory;
  bool manyLines = false;
  Model detector;
  Model recognizer;
  std::vector<std::string> keys;
  std::unordered_set<std::string> known;  // the keys, to look one up
};

PpOcrEngine::PpOcrEngine(std::unique_ptr<Models> models) : models_(std::move(models)) {}
PpOcrEngine::~PpOcrEngine() = default;

void PpOcrEngine::prepareProcess() {
  // ONNX Runtime's release collects usage data (a device identifier and a
  // database of events under the user's home, a file in /tmp for each
  // process, an uploader thread) unless told not to before its first use. A
  // helper that hosts start for their users collects nothing and writes
  // nowhere: the switch is set whatever the environment said. No other
  // thread runs yet, so changing the environment is safe.
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  // OpenCV only resizes and labels here, cheap enough on the calling thread;
  // its own threads would be more to start and to fail under memory limits.
  cv::setNumThreads(0);
  keepBuffersInTheHeap();
}

std::unique_ptr<PpOcrEngine> PpOcrEngine::load(const std::string& directoryName,
                                               std::size_t pixels) {
  const bool manyLines = pixels > kSmallImagePixels;
  auto models = std::make_unique<Models>();
  models->directory = directoryName;
  models->manyLines = manyLines;
  std::error_code error;
  if (!fs::is_directory(models->directory, error)) {
    throw ModelError{"The recognition models are not installed (no folder " + directoryName + ")"};
  }
  const fs::path& directory = models->directory;
  const Manifest manifest = readManifest(directory);
  const unsigned cores = usableCores();
  const fs::path keysFile = directory / kKeysFile;
  models->keys = keysOf(verifiedBytes(manifest, directory, kKeysFile), keysFile);
  models->known.insert(models->keys.begin(), models->keys.end());
  // A page's pieces are read on several threads, one pass each on the
  // calling thread; a small image's few on the runtime's threads.
  const SessionSettings recognizerSettings{manyLines ? 1 : std::min(kMostReadingThreads, cores),
                                           true, manyLines};
  // The detector's one pass at a time needs no planned block.
  const SessionSettings detectorSettings{std::min(kMostDetectorThreads, cores), false, manyLines};
  // Whichever session starts first makes the runtime's environment while
  // the other thread reads and checks its file.
  auto recognizer = std::async(std::launch::async, [&] {
    return recognizerOf(verifiedBytes(manifest, directory, kRecognizerFile),
                        directory / kRecognizerFile, recognizerSettings, models->keys, keysFile);
  });
  try {
    models->detector = detectorOf(verifiedBytes(manifest, directory, kDetectorFile),
                                  directory / kDetectorFile, detectorSettings);
  } catch (...) {
    // The recognizer's loading reads what this frame holds: it ends first.
    recognizer.wait();
    throw;
  }
  models->recognizer = recognizer.get();
  return std::unique_ptr<PpOcrEngine>(new PpOcrEngine(std::move(models)));
}

std::vector<DetectedLine> PpOcrEngine::detect(const RgbImage& image) {
  const fs::path file = models_->directory / kDetectorFile;
  // The probability of each pixel, 0..255, stitched from the tiles' cores.
  cv::Mat probability(image.height, image.width, CV_8U, cv::Scalar(0));
  for (const Tile& tile : tilesOf(image.width, image.height)) {
    const int height =
        (tile.input.height + kDetectorAlignment - 1) / kDetectorAlignment * kDetectorAlignment;
    const int width =
        (tile.input.width + kDetectorAlignment - 1) / kDetectorAlignment * kDetectorAlignment;
    std::vector<float> input = detectorInput(image, tile.input, height, width);
    Output output;
    try {
      output = run(models_->detector, input, {1, 3, height, width});
    } catch (const Ort::Exception& e) {
      rethrowRuntimeFailure(e, file, "is not a text detection model");
    }
    if (output.shape.size() != 4 || output.shape[0] != 1 || output.shape[1] != 1 ||
        output.shape[2] < tile.input.height || output.shape[3] < tile.input.width) {
      modelFails(file, "is not a text detection model (it gives no probability map)");
    }
    const cv::Mat map(static_cast<int>(output.shape[2]), static_cast<int>(output.shape[3]), CV_32F,
                      const_cast<float*>(output.data()));
    const cv::Rect core(tile.core.x - tile.input.x, tile.core.y - tile.input.y, tile.core.width,
                        tile.core.height);
    map(core).convertTo(probability(tile.core), CV_8U, 255.0);
  }
  // The detector runs once; its buffers (hundreds of MB for a large screen)
  // are given back before the recognizer takes its own.
  models_->detector = Model{};
  return linesOfMap(probability, image.width, image.height);
}

bool PpOcrEngine::reads(const std::string& character) const {
  return models_->known.contains(character);
}

int PpOcrEngine::widestPiece(int height) const {
  return std::max(1, inputWidth(models_->manyLines) * height / kRecognizerHeight);
}

std::vector<PieceReading> PpOcrEngine::read(const RgbImage& image,
                                            const std::vector<LinePiece>& pieces) {
  std::vector<PieceReading> readings(pieces.size());
  if (pieces.empty()) return readings;
  const int widest = inputWidth(models_->manyLines);
  std::vector<ScaledPiece> scaled;
  scaled.reserve(pieces.size());
  for (const LinePiece& piece : pieces) scaled.push_back(scaledPiece(image, piece.box, widest));
  const std::vector<Slot> slots = packed(scaled, widest);
  // A small image's recognizer has the runtime's threads inside each pass;
  // a page's is read by several threads, each pass on its own thread.
  const unsigned threads = models_->manyLines
                               ? static_cast<unsigned>(std::clamp<std::size_t>(
                                     (slots.size() + kInputsPerThread - 1) / kInputsPerThread, 1,
                                     std::min(kMostReadingThreads, usableCores())))
                               : 1u;
  const fs::path file = models_->directory / kRecognizerFile;
  const std::size_t classes = models_->keys.size() + 2;  // the blank first, a space last

  // Whether the recognizer read a space after the last character of a piece.
  std::vector<char> spaceAhead(pieces.size(), false);
  std::atomic<std::size_t> next{0};
  const auto readSlot = [&](const Slot& slot) {
    // The input is padded to the full width, as the model reads lines in
    // training and in PaddleOCR: cut to its pieces, an input read a little
    // differently (traditional Chinese on GTK windows 0.049 -> 0.052) for no
    // time saved (its pieces fill most of it).
    const int width = widest;
    std::vector<float> input(std::size_t{3} * kRecognizerHeight * width, 0.0f);
    for (const auto& [index, at] : slot.pieces) {
      for (int c = 0; c < 3; ++c) {
        cv::Mat plane(
            kRecognizerHeight, width, CV_32F,
            input.data() + std::size_t{static_cast<unsigned>(c)} * kRecognizerHeight * width);
        scaled[index].planes[c].copyTo(
            plane(cv::Rect(at, 0, scaled[index].width, kRecognizerHeight)));
      }
    }
    Output output;
    try {
      output = run(models_->recognizer, input, {1, 3, kRecognizerHeight, width});
    } catch (const Ort::Exception& e) {
      rethrowRuntimeFailure(e, file, "is not a line recognition model");
    }
    if (output.shape.size() != 3 || output.shape[0] != 1 ||
        output.shape[1] != width / kColumnsPerStep ||
        static_cast<std::size_t>(output.shape[2]) != classes) {
      modelFails(file, "is not a line recognition model (it gives no characters)");
    }
    const int steps = static_cast<int>(output.shape[1]);
    const std::span<const float> probabilities(output.data(),
                                               static_cast<std::size_t>(steps) * classes);
    for (const CtcCharacter& c : greedyCtc(probabilities, steps, static_cast<int>(classes))) {
      const int centre = (c.firstStep + c.lastStep + 1) * kColumnsPerStep / 2;
      // The piece whose columns (with half the gap on each side) hold the character.
      for (const auto& [index, at] : slot.pieces) {
        if (centre < at - kPieceGap / 2 || centre >= at + scaled[index].width + kPieceGap / 2)
          continue;
        PieceReading& reading = readings[index];
        if (static_cast<std::size_t>(c.classIndex) == classes - 1) {
          spaceAhead[index] = true;
          break;
        }
        const double scale = scaled[index].scale;
        PlacedCharacter placed{models_->keys[c.classIndex - 1],
                               static_cast<int>((c.firstStep * kColumnsPerStep - at) / scale),
                               static_cast<int>(((c.lastStep + 1) * kColumnsPerStep - at) / scale),
                               spaceAhead[index] && !reading.characters.empty(),
                               c.probability,
                               {}};
        for (const auto& [other, p] :
             alternativesOf(probabilities, static_cast<int>(classes), c, kAlternatives)) {
          if (static_cast<std::size_t>(other) < classes - 1)
            placed.alternatives.emplace_back(models_->keys[other - 1], p);
        }
        reading.characters.push_back(std::move(placed));
        spaceAhead[index] = false;
        reading.confidence += c.probability;
        break;
      }
    }
  };
  onThreads(
      threads,
      [&] {
        for (std::size_t s; (s = next++) < slots.size();) readSlot(slots[s]);
      },
      [&] { next = slots.size(); });
  for (PieceReading& reading : readings) {
    if (!reading.characters.empty())
      reading.confidence /= static_cast<float>(reading.characters.size());
  }
  return readings;
}

}  // namespace tarnwick::ocr

#if defined(__SANITIZE_ADDRESS__)
// ONNX Runtime keeps a few bytes of its own until the process ends, out of
// LeakSanitizer's sight: in a sanitizer build that is no leak of ours.
// Hosts read standard error: the suppression is not reported there either.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
