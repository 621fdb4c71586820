// The real tarnwick-ocr on the bundled samples and the fixture screenshots,
// end to end: every sample line found in the box it was drawn in, each
// fixture's text where it is, nothing on standard error. Each run loads three
// language models, so the runs are few.
#include "platform/linux/tesseract_text_recognizer.h"

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/child_process.h"

namespace tarnwick::ocr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;

const std::string kOcr = TARNWICK_OCR;
const std::string kSamples = TARNWICK_OCR_SAMPLES;
const std::string kFixtures = TARNWICK_OCR_FIXTURES;
constexpr int kSampleWidth = 800;
constexpr int kSampleHeight = 500;

json recognized(const ChildResult& result) {
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput.find('\n'), result.standardOutput.size() - 1);
  return json::parse(result.standardOutput);
}

// The hit whose text contains `word`, or null.
json hitContaining(const json& hits, const std::string& word) {
  for (const json& hit : hits) {
    if (hit["text"].get<std::string>().find(word) != std::string::npos) return hit;
  }
  return nullptr;
}

void expectPlausibleHits(const json& hits) {
  ASSERT_TRUE(hits.is_array());
  std::int64_t previousBand = INT64_MIN;
  for (const json& hit : hits) {
    EXPECT_EQ(hit.size(), 6u) << hit;
    EXPECT_FALSE(hit["text"].get<std::string>().empty());
    EXPECT_GE(hit["x"].get<std::int64_t>(), 0);
    EXPECT_LE(hit["x"].get<std::int64_t>(), kSampleWidth);
    EXPECT_GE(hit["y"].get<std::int64_t>(), 0);
    EXPECT_LE(hit["y"].get<std::int64_t>(), kSampleHeight);
    EXPECT_GE(hit["w"].get<std::int64_t>(), 1);
    EXPECT_GE(hit["h"].get<std::int64_t>(), 1);
    EXPECT_GE(hit["confidence"].get<double>(), 0.0);
    EXPECT_LE(hit["confidence"].get<double>(), 1.0);
    const std::int64_t band = hit["y"].get<std::int64_t>() / 12;
    EXPECT_GE(band, previousBand) << "out of reading order: " << hit;
    previousBand = band;
  }
}

// One text of a sample as make-samples.sh drew it: its ink box in pixels.
struct DrawnLine {
  std::string text;
  int left = 0, top = 0, width = 0, height = 0;
  double centreX() const { return left + width / 2.0; }
  double centreY() const { return top + height / 2.0; }
};

// The boxes make-samples.sh wrote beside the sample ("english.lines.tsv").
std::vector<DrawnLine> drawnLines(const std::string& file) {
  std::ifstream table(kSamples + "/" + file.substr(0, file.rfind('.')) + ".lines.tsv");
  std::vector<DrawnLine> lines;
  for (std::string row; std::getline(table, row);) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    DrawnLine line;
    fields >> line.left >> line.top >> line.width >> line.height;
    fields.ignore(1);  // the tab before the text
    std::getline(fields, line.text);
    lines.push_back(line);
  }
  return lines;
}

// The engine's line boxes hug the ink, as the drawn boxes do, give or take
// anti-aliased edge pixels.
constexpr double kBoxTolerance = 3;

struct SampleCase {
  const char* file;
  const char* word;  // read on its line
  // Drawn texts the engine does not find: the light "OK" on the coloured
  // button, and in traditional Chinese the bold title.
  std::vector<std::string> missed;
  friend void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.file; }
};

class Sample : public ::testing::TestWithParam<SampleCase> {};

TEST_P(Sample, FindsEveryLineWithTheBoxItWasDrawnIn) {
  const SampleCase& c = GetParam();
  const auto result = testing::runChild(kOcr, {{kSamples + "/" + c.file}, {}, "", false});
  const json hits = recognized(result);
  expectPlausibleHits(hits);
  const std::vector<DrawnLine> drawn = drawnLines(c.file);
  ASSERT_FALSE(drawn.empty()) << "no boxes beside " << c.file << "; run make-samples.sh";
  std::vector<bool> found(drawn.size(), false);
  for (const json& hit : hits) {
    const double x = hit["x"].get<double>(), y = hit["y"].get<double>();
    size_t nearest = 0;
    for (size_t i = 1; i < drawn.size(); ++i) {
      auto distance = [&](const DrawnLine& line) {
        return std::abs(line.centreX() - x) + std::abs(line.centreY() - y);
      };
      if (distance(drawn[i]) < distance(drawn[nearest])) nearest = i;
    }
    const DrawnLine& line = drawn[nearest];
    SCOPED_TRACE(hit.dump() + " on the line drawn as \"" + line.text + "\"");
    EXPECT_NEAR(x, line.centreX(), kBoxTolerance);
    EXPECT_NEAR(y, line.centreY(), kBoxTolerance);
    EXPECT_NEAR(hit["w"].get<double>(), line.width, kBoxTolerance);
    EXPECT_NEAR(hit["h"].get<double>(), line.height, kBoxTolerance);
    EXPECT_FALSE(found[nearest]) << "a second hit on the same line";
    found[nearest] = true;
  }
  for (size_t i = 0; i < drawn.size(); ++i) {
    const bool known = std::find(c.missed.begin(), c.missed.end(), drawn[i].text) != c.missed.end();
    EXPECT_TRUE(known || found[i]) << "\"" << drawn[i].text << "\" not found in " << hits;
  }
  EXPECT_FALSE(hitContaining(hits, c.word).is_null()) << c.word << " not in " << hits;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Sample,
    ::testing::Values(SampleCase{"english.png", "Northwind", {"OK"}},
                      SampleCase{"simplified-chinese.png", "网络连接", {"OK"}},
                      SampleCase{"traditional-chinese.png", "網路連線", {"系統設定", "OK"}},
                      SampleCase{"dark-theme.png", "Scrollback", {"OK"}}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The small screenshots of fixtures/, each one difficulty of real screens,
// with every line they hold: its text, where it starts and ends, and the row
// of its centre (give or take a few pixels).
struct FixtureLine {
  const char* text;
  int left;
  int right;
  int centreY;
};

struct FixtureCase {
  const char* file;
  std::vector<FixtureLine> lines;
  friend void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }
};

class Fixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(Fixture, ReadsEveryLineAsItsOwnObservation) {
  const auto result = testing::runChild(kOcr, {{kFixtures + "/" + GetParam().file}, {}, "", false});
  const json hits = recognized(result);
  ASSERT_EQ(hits.size(), GetParam().lines.size()) << hits;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const FixtureLine& line = GetParam().lines[i];
    const json& hit = hits[i];
    EXPECT_EQ(hit["text"], line.text);
    const double halfWidth = hit["w"].get<double>() / 2;
    EXPECT_NEAR(hit["x"].get<double>() - halfWidth, line.left, 6) << hit;
    EXPECT_NEAR(hit["x"].get<double>() + halfWidth, line.right, 6) << hit;
    EXPECT_NEAR(hit["y"].get<double>(), line.centreY, 4) << hit;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Fixture,
    ::testing::Values(
        // A sidebar item and the setting beside it: two lines, not one across
        // the gap.
        FixtureCase{
            "two-columns.png",
            {{"Appearance", 16, 106, 46}, {"Show hidden files in every folder", 241, 488, 46}}},
        // A selected row: light text on an accent colour in a light list.
        FixtureCase{"dark-band.png",
                    {{"Downloads", 13, 83, 16},
                     {"Recent documents", 14, 133, 47},
                     {"Shared folders", 13, 105, 79}}},
        FixtureCase{"small-text.png", {{"Remember these settings for next time", 11, 247, 21}}},
        // Traditional characters that the simplified model reads as its own.
        FixtureCase{"traditional-line.png", {{"所有頁面都已經更新", 13, 156, 26}}},
        // Bold strokes wide enough to pass for background in a small window.
        FixtureCase{"heading.png",
                    {{"Unknown system error", 20, 376, 36}, {"Try again later.", 17, 122, 84}}}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(RealOcr, ReadsAJpegFromStandardInputAndEscapesTheSolidus) {
  PIX* pix = pixRead((kSamples + "/english.png").c_str());
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemJpeg(&data, &size, pix, 90, 0);
  const std::string jpeg(reinterpret_cast<char*>(data), size);
  lept_free(data);
  pixDestroy(&pix);
  const auto result = testing::runChild(kOcr, {{"-"}, {}, "", false}, jpeg);
  EXPECT_NE(result.standardOutput.find(R"(2026\/12\/18)"), std::string::npos)
      << result.standardOutput;
  EXPECT_FALSE(hitContaining(recognized(result), "2026/12/18").is_null());
}

// The PNG bytes of `pix`, which it takes and destroys.
std::string encodedAsPng(PIX* pix) {
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemPng(&data, &size, pix, 0.0f);
  std::string png(reinterpret_cast<char*>(data), size);
  lept_free(data);
  pixDestroy(&pix);
  return png;
}

// Images without text, down to a few pixels, give an empty answer; the
// engine's complaints about them stay off standard error.
TEST(RealOcr, AnswersAnEmptyArrayForImagesWithoutText) {
  for (const auto& [width, height] : {std::pair{3, 3}, std::pair{640, 400}}) {
    PIX* pix = pixCreate(width, height, 8);
    pixSetAllArbitrary(pix, 200);
    const std::string png = encodedAsPng(pix);
    const auto result = testing::runChild(kOcr, {}, png);
    EXPECT_EQ(result.standardOutput, "[]\n") << width << "x" << height;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// Tesseract keeps coordinates in 16 bits; wider images are a request error,
// reported before any model is loaded.
TEST(RealOcr, ReportsImagesTooWideForTheEngine) {
  PIX* pix = pixCreate(40000, 8, 1);
  const std::string png = encodedAsPng(pix);
  const auto result = testing::runChild(kOcr, {}, png);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError,
            "Vision OCR error: The image is too large for text recognition (at most 32767 pixels "
            "on each side)\n");
  EXPECT_EQ(result.exitStatus, 1);
}

class ModelSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnwick-ocr-models-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void install(const std::string& model) { std::ofstream(dir_ + "/" + model + ".traineddata"); }

  std::string dir_;
};

TEST_F(ModelSelectionTest, OnlyTraditionalChineseNeedsATesseractModel) {
  for (const char* model : {"chi_sim", "chi_tra", "eng"}) install(model);
  const auto selection = selectModels({"zh-Hans", "zh-Hant", "en-US"}, dir_);
  EXPECT_FALSE(selection.error.has_value());
  EXPECT_EQ(selection.tesseractModels, std::vector<std::string>{"chi_tra"});
  EXPECT_TRUE(selectModels({"zh-Hans", "en-US"}, dir_).tesseractModels.empty());
}

TEST_F(ModelSelectionTest, NamesTheLanguageWhoseModelIsMissing) {
  const auto selection = selectModels({"zh-Hans", "zh-Hant", "en-US"}, dir_);
  ASSERT_TRUE(selection.error.has_value());
  EXPECT_EQ(selection.error->localizedDescription,
            "The language model for zh-Hant (chi_tra.traineddata) is not installed in " + dir_);
}

TEST_F(ModelSelectionTest, RefusesUnknownOrNoLanguages) {
  install("eng");
  const auto unknown = selectModels({"en-US", "fr-FR"}, dir_);
  ASSERT_TRUE(unknown.error.has_value());
  EXPECT_EQ(unknown.error->localizedDescription, "Recognition language fr-FR is not supported");
  EXPECT_TRUE(selectModels({}, dir_).error.has_value());
}

}  // namespace
}  // namespace tarnwick::ocr
