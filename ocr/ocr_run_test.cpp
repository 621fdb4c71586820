// Process-level tests of the run: each starts tarnwick-ocr-scripted as a host
// would and checks its standard output, standard error, exit status and the
// platform calls it made. The scripted recognizer answers from a scenario;
// images are decoded by the real decoder.
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "ocr_run.h"
#include "testing/child_process.h"
#include "testing/encoded_image.h"
#include "testing/hit_cases.h"

namespace tarnwick::ocr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildOptions;
using testing::ChildResult;
using testing::HostConditions;
using testing::readWholeFile;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Under AddressSanitizer the allocator reserves terabytes of address space
// and reports running out of memory itself, so limits on the address space
// test nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitsWork = false;
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

const std::string kScripted = TARNWICK_OCR_SCRIPTED;
const std::string kSamples = TARNWICK_OCR_SAMPLES;

const std::string kSettingsTrace =
    "request.recognitionLevel 0\n"
    "request.usesLanguageCorrection true\n"
    "request.recognitionLanguages zh-Hans,zh-Hant,en-US\n";

// A blank PNG of the given size, made with Leptonica.
std::string blankPng(int width, int height) {
  PIX* pix = pixCreate(width, height, 8);
  pixSetAllArbitrary(pix, 255);
  std::string bytes = testing::pngOf(pix);
  pixDestroy(&pix);
  return bytes;
}

std::string sampleJpeg() { return testing::jpegOf(kSamples + "/english.png", 85); }

json line(const std::string& text, std::vector<double> box, double confidence) {
  return {{"kind", "text"},
          {"box", box},
          {"candidates", json::array({{{"string", text}, {"confidence", confidence}}})}};
}

json resultsScenario(json results) {
  return {{"performError", nullptr},
          {"requestError", nullptr},
          {"results", std::move(results)},
          {"osVersion", "13.0"}};
}

class ScriptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnwick-ocr-run-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);  // readable when a test drops root privileges
    image_ = write("image.png", blankPng(1000, 500));
    useScenario(resultsScenario(json::array()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ::chmod(path.c_str(), 0644);
    return path;
  }

  void useScenario(const json& scenario) { write("scenario.json", scenario.dump()); }

  ChildOptions options(std::vector<std::string> arguments) {
    ChildOptions result;
    result.arguments = std::move(arguments);
    result.environment = {"TARNWICK_OCR_SCENARIO=" + dir_ + "/scenario.json",
                          "TARNWICK_OCR_TRACE=" + dir_ + "/trace"};
    result.workingDirectory = dir_;
    return result;
  }

  ChildResult run(std::vector<std::string> arguments, std::string_view input = {},
                  const HostConditions& conditions = {}) {
    return testing::runChild(kScripted, options(std::move(arguments)), input, conditions);
  }

  // Streams `head` and then zero bytes, `total` bytes in all, to the child's
  // standard input, as a host piping a large input does.
  ChildResult runStreaming(std::vector<std::string> arguments, const std::string& head,
                           std::size_t total, const HostConditions& conditions = {}) {
    testing::ChildProcess child(kScripted, options(std::move(arguments)), conditions);
    child.writeInput(head);
    const std::string zeros(kMiB, '\0');
    for (std::size_t sent = head.size(); sent < total;) {
      const std::size_t count = std::min(zeros.size(), total - sent);
      child.writeInput(std::string_view(zeros).substr(0, count));
      sent += count;
    }
    return child.finish();
  }

  // A file of `total` bytes: `head`, then zeros (a sparse file, quick to make).
  std::string paddedFile(const std::string& name, const std::string& head, std::size_t total) {
    const std::string path = write(name, head);
    fs::resize_file(path, total);
    return path;
  }

  // Runs on the 1000 x 500 blank image with the given results.
  ChildResult runWithResults(json results) {
    useScenario(resultsScenario(std::move(results)));
    return run({image_});
  }

  std::string trace() { return readWholeFile(dir_ + "/trace"); }

  std::string dir_;
  std::string image_;
};

void expectAnswer(const ChildResult& result, const std::string& json) {
  EXPECT_EQ(result.standardOutput, json + "\n");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitStatus, 0);
}

void expectFailure(const ChildResult& result, const std::string& line) {
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, line + "\n");
  EXPECT_EQ(result.exitStatus, 1);
}

// --- Input ---------------------------------------------------------------

TEST_F(ScriptedRun, EmptyInputAnswersAnEmptyArrayWithoutRecognizing) {
  const std::string emptyFile = write("empty.png", "");
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"-"}, {emptyFile}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    expectAnswer(run(arguments), "[]");
    EXPECT_EQ(trace(), "");
  }
}

TEST_F(ScriptedRun, StandardInputPathAndExtraArgumentsGiveTheSameAnswer) {
  useScenario(resultsScenario(json::array({line("Total", {0.25, 0.5, 0.5, 0.05}, 0.935)})));
  const std::string expected =
      R"([{"text":"Total","x":500,"y":238,"w":500,"h":25,"confidence":0.94}])";
  const std::string bytes = readWholeFile(image_);
  expectAnswer(run({}, bytes), expected);
  expectAnswer(run({"-"}, bytes), expected);
  expectAnswer(run({"-", "ignored", "also ignored"}, bytes), expected);
  expectAnswer(run({"image.png"}), expected);  // relative to the working directory
  expectAnswer(run({image_, "--help"}), expected);
}

TEST_F(ScriptedRun, WaitsForTheEndOfStandardInputBeforeDecoding) {
  testing::ChildProcess child(kScripted, options({}));
  child.writeInput(readWholeFile(image_));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(child.hasExited());
  EXPECT_EQ(trace(), "");
  expectAnswer(child.finish(), "[]");
  EXPECT_NE(trace().find("handler.perform 1000x500"), std::string::npos);
}

TEST_F(ScriptedRun, AFileNamedHyphenNeedsADirectoryPart) {
  write("-", readWholeFile(image_));
  expectAnswer(run({"./-"}), "[]");
  EXPECT_NE(trace().find("handler.perform 1000x500"), std::string::npos);
}

// --- Settings ------------------------------------------------------------

TEST_F(ScriptedRun, AppliesTheFourSettingsInOrderThenPerformsOnce) {
  expectAnswer(run({image_}), "[]");
  EXPECT_EQ(trace(), kSettingsTrace +
                         "system.supportsLanguageDetection true\n"
                         "request.automaticallyDetectsLanguage true\n"
                         "handler.perform 1000x500\n"
                         "request.completionHandler results\n");
}

TEST_F(ScriptedRun, OnAnOlderSystemLeavesLanguageDetectionUnsetAndStillSucceeds) {
  json scenario = resultsScenario(json::array({line("Total", {0.25, 0.5, 0.5, 0.05}, 0.935)}));
  scenario["osVersion"] = "12.6";
  useScenario(scenario);
  expectAnswer(run({image_}),
               R"([{"text":"Total","x":500,"y":238,"w":500,"h":25,"confidence":0.94}])");
  EXPECT_EQ(trace(), kSettingsTrace +
                         "system.supportsLanguageDetection false\n"
                         "handler.perform 1000x500\n"
                         "request.completionHandler results\n");
}

// --- Failure lines ---------------------------------------------------------

TEST_F(ScriptedRun, UnreadablePathsShowThePathAsTyped) {
  fs::create_directory(dir_ + "/folder");
  for (const std::string& path :
       {std::string("missing.png"), std::string("./sub/../missing.png"), dir_ + "/folder",
        std::string("folder"), std::string(""), std::string("/proc/self/mem")}) {
    SCOPED_TRACE(path);
    expectFailure(run({path}), "Could not read image file: " + path);
  }
  EXPECT_EQ(trace(), "");
}

TEST_F(ScriptedRun, AFileWithoutReadPermissionCannotBeRead) {
  const std::string locked = write("locked.png", readWholeFile(image_));
  ::chmod(locked.c_str(), 0);
  ChildOptions asNobody = options({"locked.png"});
  asNobody.dropRootPrivileges = true;  // root reads any file
  asNobody.environment.pop_back();     // nobody may not write the trace
  const ChildResult result = testing::runChild(kScripted, asNobody);
  if (result.exitStatus == 127 && result.standardError.empty()) {
    GTEST_SKIP() << "the unprivileged user cannot reach " << kScripted;
  }
  expectFailure(result, "Could not read image file: locked.png");
}

TEST_F(ScriptedRun, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
  expectFailure(run({"bad\xFF.png"}), "Could not read image file: bad\xEF\xBF\xBD.png");
}

TEST_F(ScriptedRun, BytesThatAreNoDecodableImageFailToDecode) {
  const std::string png = readWholeFile(kSamples + "/english.png");
  const std::string jpeg = sampleJpeg();
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"text", "just some words, not an image\n"},
      {"one byte", "x"},
      {"png signature only", png.substr(0, 8)},
      {"truncated png", png.substr(0, png.size() / 2)},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2)},
      {"over 100 megapixels", "P5\n20000 20000\n255\n" + std::string(64, '\0')},
  };
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    expectFailure(run({}, bytes), "Could not decode image data");
    expectFailure(run({write("input", bytes)}), "Could not decode image data");
  }
  EXPECT_EQ(trace(), "");  // no recognizer was created
}

TEST_F(ScriptedRun, PerformAndRequestErrorsGiveTheirLines) {
  struct Case {
    json performError, requestError;
    std::string line;
  };
  for (const Case& c :
       {Case{"The engine stopped", nullptr, "Vision OCR failed: The engine stopped"},
        Case{nullptr, "No text model", "Vision OCR error: No text model"},
        Case{"Perform wins", "Request loses", "Vision OCR failed: Perform wins"}}) {
    SCOPED_TRACE(c.line);
    useScenario({{"performError", c.performError},
                 {"requestError", c.requestError},
                 {"results", json::array({line("never shown", {0, 0, 1, 1}, 1)})},
                 {"osVersion", "13.0"}});
    expectFailure(run({image_}), c.line);
  }
}

TEST_F(ScriptedRun, AConfidenceBeyondSinglePrecisionFailsToEncode) {
  // 1e39 does not fit a float: the recognizer's confidence becomes infinite.
  expectFailure(
      runWithResults(json::array({line("ok", {0, 0, 1, 1}, 0.5), line("inf", {0, 0, 1, 1}, 1e39)})),
      "Failed to encode OCR JSON");
}

// --- Completion handler ----------------------------------------------------

TEST_F(ScriptedRun, MissingOrForeignResultsGiveAnEmptyArray) {
  useScenario({{"results", nullptr}});
  expectAnswer(run({image_}), "[]");
  expectAnswer(runWithResults(json::array()), "[]");
  json other = line("not text", {0, 0, 1, 1}, 1);
  other["kind"] = "other";
  expectAnswer(runWithResults(json::array({line("text", {0, 0, 1, 1}, 1), other})), "[]");
}

TEST_F(ScriptedRun, SkipsObservationsWithoutUsableTextAndTrimsTheRest) {
  json noCandidates = {{"kind", "text"}, {"box", {0, 0, 1, 1}}, {"candidates", json::array()}};
  json twoCandidates = line("  first  choice \n", {0.1, 0.9, 0.2, 0.02}, 0.5);
  twoCandidates["candidates"].push_back({{"string", "second choice"}, {"confidence", 0.99}});
  expectAnswer(runWithResults(json::array(
                   {noCandidates, line(" \n\t\u3000", {0, 0, 1, 1}, 1), twoCandidates})),
               R"([{"text":"first  choice","x":200,"y":45,"w":200,"h":10,"confidence":0.5}])");
}

// The object of the hit whose text is `text`, as written in `answer`.
std::string writtenHit(const std::string& answer, const std::string& text) {
  const std::size_t start = answer.find("{\"text\":\"" + text + "\"");
  if (start == std::string::npos) return "(no hit \"" + text + "\")";
  return answer.substr(start, answer.find('}', start) + 1 - start);
}

std::string hitObject(const std::string& text, std::int64_t x, std::int64_t y, std::int64_t w,
                      std::int64_t h, const std::string& confidence) {
  return "{\"text\":\"" + text + "\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
         ",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
         ",\"confidence\":" + confidence + "}";
}

TEST_F(ScriptedRun, ScalesAndRoundsBoxesAsTheCoreCasesSay) {
  json results = json::array();
  for (const testing::BoxCase& c : testing::kBoxCases) {
    results.push_back(line(c.name, {c.box.x, c.box.y, c.box.width, c.box.height}, 1));
  }
  const ChildResult result = runWithResults(results);
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  for (const testing::BoxCase& c : testing::kBoxCases) {
    EXPECT_EQ(writtenHit(result.standardOutput, c.name),
              hitObject(c.name, c.x, c.y, c.w, c.h, "1"));
  }
}

TEST_F(ScriptedRun, RoundsAndWritesConfidencesAsTheCoreCasesSay) {
  json results = json::array();
  const auto& cases = testing::kConfidenceCases;
  // Named "c0", "c1", ... (appended, not "c" + …: g++ 12 at -O3 warns
  // falsely, -Wrestrict, on prepending to a temporary string).
  const auto nameOf = [](std::size_t i) { return std::string("c").append(std::to_string(i)); };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    results.push_back(line(nameOf(i), {0.1, 0.9, 0.1, 0.1}, cases[i].input));
  }
  const ChildResult result = runWithResults(results);
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string text = nameOf(i);
    EXPECT_EQ(writtenHit(result.standardOutput, text),
              hitObject(text, 150, 25, 100, 50, cases[i].written))
        << cases[i].input;
  }
}

TEST_F(ScriptedRun, WritesTextEscapedAsJsonWithChineseUnescaped) {
  expectAnswer(
      runWithResults(json::array({line("2026/12/18 \"总计\" \\ end", {0, 0.9, 0.5, 0.1}, 1)})),
      R"([{"text":"2026\/12\/18 \"总计\" \\ end","x":250,"y":25,"w":500,"h":50,"confidence":1}])");
}

// On a 1000 x 500 image, a box of height 0 centred at pixel row r has
// y = 1 - r / 500.
json placedAt(const std::string& text, double x, double row) {
  return line(text, {x / 1000.0, 1.0 - row / 500.0, 0, 0}, 1);
}

std::string textsInOrder(const ChildResult& result) {
  std::string order;
  for (const auto& hit : json::parse(result.standardOutput))
    order += hit["text"].get<std::string>();
  return order;
}

TEST_F(ScriptedRun, SortsHitsInReadingOrderAsTheCoreCasesSay) {
  for (const testing::ReadingOrderCase& c : testing::kReadingOrderCases) {
    SCOPED_TRACE(c.name);
    json results = json::array();
    for (const testing::PlacedHit& hit : c.hits) {
      results.push_back(placedAt(std::string(1, hit.name), hit.x, hit.y));
    }
    const auto result = runWithResults(results);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(textsInOrder(result), c.sorted);
  }
}

TEST_F(ScriptedRun, SortsHitsByTwelvePixelBandThenX) {
  auto at = placedAt;
  const auto result = runWithResults(
      json::array({at("C", 300, 10), at("E", 5, 13), at("B", 50, 11), at("A", 900, -11),
                   at("F", 5, 24), at("G", 5, 24.4), at("D", 2, 12)}));
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string order = textsInOrder(result);
  // Band 0: A (x 900, y -11), B, C; band 1: D, E; band 2: F then G, equal x.
  EXPECT_EQ(order, "BCADEFG");
}

// --- Bounded input ---------------------------------------------------------

// What reading the largest input may cost: a small multiple of the limit
// (about 1x here, 2x under AddressSanitizer, whose realloc copies), far below
// what an unbounded read of /dev/zero reaches. The soak prints the figures.
constexpr long kBoundedPeakRssKb = static_cast<long>(3 * kMaxInputBytes / 1024);

TEST_F(ScriptedRun, ReadsInputUpToTheLimitAndNotOneByteMore) {
  // Bytes after the end of a PNG are ignored by the decoder, so the padded
  // image decodes when it is within the limit.
  const std::string png = readWholeFile(image_);
  expectAnswer(runStreaming({}, png, kMaxInputBytes), "[]");
  const ChildResult over = runStreaming({}, png, kMaxInputBytes + 1);
  expectFailure(over, "Could not decode image data");
  EXPECT_LT(over.peakRssKb, kBoundedPeakRssKb);

  expectAnswer(run({paddedFile("at-limit.png", png, kMaxInputBytes)}), "[]");
  const std::string tooLarge = paddedFile("over-limit.png", png, kMaxInputBytes + 1);
  const ChildResult refused = run({tooLarge});
  expectFailure(refused, "Could not read image file: " + tooLarge);
  EXPECT_LT(refused.peakRssKb, 64 * 1024) << "a file known to be too large is not read";
}

TEST_F(ScriptedRun, APipeOrDeviceGivenAsPathIsReadLikeAFileUpToTheLimit) {
  const std::string png = readWholeFile(image_);
  expectAnswer(runStreaming({"/dev/stdin"}, png, png.size()), "[]");
  expectFailure(runStreaming({"/dev/stdin"}, png, kMaxInputBytes + 1),
                "Could not read image file: /dev/stdin");
  const ChildResult endless = run({"/dev/zero"});
  expectFailure(endless, "Could not read image file: /dev/zero");
  EXPECT_LT(endless.peakRssKb, kBoundedPeakRssKb);
}

TEST_F(ScriptedRun, RunningOutOfMemoryWhileReadingOrDecodingGivesTheFailureLine) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "address-space limits do not apply here";
  HostConditions tight;
  tight.addressSpaceLimit = 128 * kMiB;  // the program itself needs about 20 MiB
  const std::string png = readWholeFile(image_);
  const std::string large = paddedFile("large.png", png, 200 * kMiB);
  expectAnswer(run({large}), "[]");  // fits without the limit
  expectFailure(run({large}, {}, tight), "Could not read image file: " + large);
  expectFailure(runStreaming({}, png, 200 * kMiB, tight), "Could not decode image data");
  expectFailure(runStreaming({"/dev/stdin"}, png, 200 * kMiB, tight),
                "Could not read image file: /dev/stdin");
  // 81 megapixels: the 81 MB file is read, its pixels no longer fit.
  const std::string pgm = "P5\n9000 9000\n255\n";
  const std::string huge = paddedFile("huge.pgm", pgm, pgm.size() + 9000 * 9000);
  expectFailure(run({huge}, {}, tight), "Could not decode image data");
}

// --- Faults ----------------------------------------------------------------

// Every way a platform call or the host's side of a stream can fail, and the
// exact end the run comes to. Rows that the tests above already cover (decode
// failures, perform and request errors, missing or foreign results, an
// infinite confidence) are not repeated here.
TEST_F(ScriptedRun, EachFaultEndsTheRunAsTheProtocolSays) {
  json manyLines = json::array();  // an answer of about 200 KB, more than a pipe holds
  for (int i = 0; i < 3000; ++i)
    manyLines.push_back(line("line " + std::to_string(i), {0, 0, 1, 1}, 0.5));
  const json oneLine = json::array({line("Total", {0.25, 0.5, 0.5, 0.05}, 0.935)});
  auto withResults = [](json results) { return resultsScenario(std::move(results)); };
  json outOfMemory = withResults(oneLine);
  outOfMemory["performRunsOutOfMemory"] = true;

  HostConditions fullDevice;
  fullDevice.standardOutputFile = "/dev/full";
  HostConditions closedEarly;
  closedEarly.standardOutputLimit = 0;
  HostConditions closedPartWay;
  closedPartWay.standardOutputLimit = 1;

  // Named rather than written {} in the table: g++ 12 at -O3 warns falsely
  // (-Wmaybe-uninitialized) on the brace-made temporaries.
  const HostConditions plainPipe;
  struct Case {
    std::string name;
    json scenario;
    HostConditions conditions;
    std::string standardError;  // the whole expected standard error
    int exitStatus;
  };
  const std::vector<Case> cases = {
      {"recognition runs out of memory", outOfMemory, plainPipe,
       "Vision OCR failed: Not enough memory for text recognition\n", 1},
      {"a negative infinite confidence",
       withResults(json::array({line("ok", {0, 0, 1, 1}, 0.5), line("-inf", {0, 0, 1, 1}, -1e39)})),
       plainPipe, "Failed to encode OCR JSON\n", 1},
      {"a box beyond 64-bit pixels", withResults(json::array({line("far", {1e300, 0, 1, 1}, 1)})),
       plainPipe, "", 0},
      {"standard output is a full device", withResults(oneLine), fullDevice, "", 1},
      {"standard output closed before the answer", withResults(oneLine), closedEarly, "", 1},
      {"standard output closed part-way through the answer", withResults(manyLines), closedPartWay,
       "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useScenario(c.scenario);
    const ChildResult result = run({image_}, {}, c.conditions);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.standardError, c.standardError);
    if (c.conditions.standardOutputFile.empty() && c.conditions.standardOutputLimit == SIZE_MAX) {
      EXPECT_EQ(result.standardOutput, c.exitStatus == 0 ? "[]\n" : "");
    } else if (c.conditions.standardOutputLimit == 1) {
      // Part of the answer got through before the host stopped listening,
      // without its line feed: a host never takes it for a whole answer.
      EXPECT_FALSE(result.standardOutput.empty());
      EXPECT_NE(result.standardOutput.back(), '\n');
    } else {
      EXPECT_EQ(result.standardOutput, "");  // a full device, or a pipe closed before any byte
    }
  }
}

}  // namespace
}  // namespace tarnwick::ocr
