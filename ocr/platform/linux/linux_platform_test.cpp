// The real tarnwick-ocr on the bundled samples and the fixture screenshots,
// end to end: every sample line found in the box it was drawn in, each
// fixture's text where it is, nothing on standard error. Each run loads three
// language models, so the runs are few.
#include "platform/linux/tesseract_text_recognizer.h"

#include <leptonica/allheaders.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "testing/child_process.h"
#include "testing/encoded_image.h"

namespace tarnwick::ocr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildResult;

const std::string kOcr = TARNWICK_OCR;
const std::string kSamples = TARNWICK_OCR_SAMPLES;
const std::string kFixtures = TARNWICK_OCR_FIXTURES;
const std::string kModels = TARNWICK_OCR_MODELS;
const std::string kPrivateLibraries = TARNWICK_OCR_PRIVATE_LIBRARIES;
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

// The boxes written beside an image ("english.png": "english.lines.tsv").
std::vector<DrawnLine> drawnLines(const std::string& directory, const std::string& file) {
  std::ifstream table(directory + "/" + file.substr(0, file.rfind('.')) + ".lines.tsv");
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

class Sample : public ::testing::TestWithParam<const char*> {};

// Every line drawn on a bundled sample is read exactly, once, in the box it
// was drawn in: what `make demo` shows a newcomer.
TEST_P(Sample, ReadsEveryLineExactlyInTheBoxItWasDrawnIn) {
  const auto result = testing::runChild(kOcr, {{kSamples + "/" + GetParam()}, {}, "", false});
  const json hits = recognized(result);
  expectPlausibleHits(hits);
  const std::vector<DrawnLine> drawn = drawnLines(kSamples, GetParam());
  ASSERT_FALSE(drawn.empty()) << "no boxes beside " << GetParam() << "; run make-samples.sh";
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
    EXPECT_EQ(hit["text"], line.text);
    EXPECT_NEAR(x, line.centreX(), kBoxTolerance);
    EXPECT_NEAR(y, line.centreY(), kBoxTolerance);
    EXPECT_NEAR(hit["w"].get<double>(), line.width, kBoxTolerance);
    EXPECT_NEAR(hit["h"].get<double>(), line.height, kBoxTolerance);
    EXPECT_FALSE(found[nearest]) << "a second hit on the same line";
    found[nearest] = true;
  }
  for (size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_TRUE(found[i]) << "\"" << drawn[i].text << "\" not found in " << hits;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, Sample,
                         ::testing::Values("english.png", "simplified-chinese.png",
                                           "traditional-chinese.png", "dark-theme.png"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The small screenshots of fixtures/, each one difficulty of real screens:
// every line they hold read exactly, as its own observation, with its ink
// box (make-fixtures.sh measured each line drawn alone).
class Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Fixture, ReadsEveryLineExactlyInTheBoxItWasDrawnIn) {
  const auto result = testing::runChild(kOcr, {{kFixtures + "/" + GetParam()}, {}, "", false});
  const json hits = recognized(result);
  const std::vector<DrawnLine> drawn = drawnLines(kFixtures, GetParam());
  ASSERT_FALSE(drawn.empty()) << "no boxes beside " << GetParam() << "; run make-fixtures.sh";
  ASSERT_EQ(hits.size(), drawn.size()) << hits;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const DrawnLine& line = drawn[i];
    const json& hit = hits[i];
    SCOPED_TRACE(hit.dump());
    EXPECT_EQ(hit["text"], line.text);
    EXPECT_NEAR(hit["x"].get<double>(), line.centreX(), kBoxTolerance);
    EXPECT_NEAR(hit["y"].get<double>(), line.centreY(), kBoxTolerance);
    EXPECT_NEAR(hit["w"].get<double>(), line.width, kBoxTolerance);
    EXPECT_NEAR(hit["h"].get<double>(), line.height, kBoxTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Fixture,
                         ::testing::Values(
                             // A sidebar item and the setting beside it: two lines, not one across
                             // the gap.
                             "two-columns.png",
                             // A selected row: light text on an accent colour in a light list.
                             "dark-band.png",
                             // Interface text at 12 px.
                             "small-text.png",
                             // Traditional characters that the line recognizer reads as simplified
                             // ones or lacks.
                             "traditional-line.png",
                             // A bold heading above body text.
                             "heading.png",
                             // Chinese and English in one line, a space between the scripts.
                             "mixed-lines.png",
                             // A traditional line the recognizer reads in simplified forms only.
                             "traditional-forms.png",
                             // Traditional characters the recognizer lacks.
                             "traditional-unknown.png",
                             // Taiwan's centred full-width marks, and ASCII brackets after a
                             // space.
                             "punctuation.png",
                             // ASCII marks with their spaces in a CJK monospace face, a mail
                             // header's comma, curly quotes.
                             "marks-as-drawn.png",
                             // A traditional line above a simplified one: each keeps its script.
                             "two-scripts.png",
                             // Serif running text with an inline monospace word.
                             "running-text.png",
                             // A terminal: a prompt, brackets, numbers and Chinese
                             // words on the grid of its cells.
                             "terminal.png",
                             // A compact list: a value one word space after its label,
                             // a short capitalised value alone in its cell.
                             "compact-list.png",
                             // Dates and names one word space apart on every row.
                             "dated-list.png"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// The fixtures of controls beside text (ocr/bench/control_fixtures.py):
// switches, check boxes, radio buttons and a window's buttons give no hit,
// and text that looks like them (a table's 0 cells, the word 口) is read.
struct ControlFixture {
  const char* image;
  // Lines read otherwise today, with what is read: misreads of the text
  // beside a control, not of a control.
  std::map<std::string, std::string> knownMisreads = {};
};

// The controls drawn on a fixture ("title-bars.png": "title-bars.controls.tsv").
std::vector<DrawnLine> drawnControls(const std::string& file) {
  std::ifstream table(kFixtures + "/" + file.substr(0, file.rfind('.')) + ".controls.tsv");
  std::vector<DrawnLine> controls;
  for (std::string row; std::getline(table, row);) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    DrawnLine control;
    fields >> control.left >> control.top >> control.width >> control.height >> control.text;
    controls.push_back(control);
  }
  return controls;
}

bool contains(const DrawnLine& box, double x, double y, double margin = 0) {
  return x >= box.left - margin && x <= box.left + box.width + margin && y >= box.top - margin &&
         y <= box.top + box.height + margin;
}

class ControlsBesideText : public ::testing::TestWithParam<ControlFixture> {};

TEST_P(ControlsBesideText, GiveNoHitsAndTheTextBesideThemIsRead) {
  const ControlFixture& fixture = GetParam();
  const auto result = testing::runChild(kOcr, {{kFixtures + "/" + fixture.image}, {}, "", false});
  const json hits = recognized(result);
  const std::vector<DrawnLine> drawn = drawnLines(kFixtures, fixture.image);
  const std::vector<DrawnLine> controls = drawnControls(fixture.image);
  ASSERT_FALSE(drawn.empty()) << "no lines beside " << fixture.image;
  for (const json& hit : hits) {
    for (const DrawnLine& control : controls) {
      EXPECT_FALSE(contains(control, hit["x"].get<double>(), hit["y"].get<double>()))
          << "a hit on a " << control.text << ": " << hit;
    }
  }
  for (const DrawnLine& line : drawn) {
    const auto misread = fixture.knownMisreads.find(line.text);
    const std::string expected =
        misread == fixture.knownMisreads.end() ? line.text : misread->second;
    const bool read = std::any_of(hits.begin(), hits.end(), [&](const json& hit) {
      return hit["text"] == expected &&
             contains(line, hit["x"].get<double>(), hit["y"].get<double>(), kBoxTolerance);
    });
    EXPECT_TRUE(read) << "\"" << expected << "\" not read where it was drawn: " << hits;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ControlsBesideText,
                         ::testing::Values(
                             // Switches on and off, right of their labels, on a light page and a
                             // dark one. The light one's first label is read in small letters.
                             ControlFixture{"switches-light.png", {{"Wi-Fi", "wi-Fi"}}},
                             ControlFixture{"switches-dark.png"},
                             // A GTK list of check boxes, ticked and not.
                             ControlFixture{"gtk-checklist.png"},
                             // Radio buttons, one chosen, left of their labels: the rings are read
                             // in one run with the labels, and Small read so loses its capital.
                             ControlFixture{"radio-group.png", {{"Small", "small"}}},
                             // Title bars: close, minimise, maximise and restore buttons, and
                             // coloured circles.
                             ControlFixture{"title-bars.png"},
                             // A table of o, 0 and 10 cells, the words 口 and 回 alone, 開口說話.
                             ControlFixture{"look-alikes.png"}),
                         [](const auto& info) {
                           std::string name = info.param.image;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(RealOcr, ReadsAJpegFromStandardInputAndEscapesTheSolidus) {
  const std::string jpeg = testing::jpegOf(kSamples + "/english.png", 90);
  const auto result = testing::runChild(kOcr, {{"-"}, {}, "", false}, jpeg);
  EXPECT_NE(result.standardOutput.find(R"(2026\/12\/18)"), std::string::npos)
      << result.standardOutput;
  EXPECT_FALSE(hitContaining(recognized(result), "2026/12/18").is_null());
}

// The PNG bytes of `pix`, which it takes and destroys.
std::string encodedAsPng(PIX* pix) {
  std::string png = testing::pngOf(pix);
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

// The files in `directory` whose names start with `prefix`.
std::set<std::string> filesStartingWith(const fs::path& directory, const std::string& prefix) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.insert(name);
  }
  return names;
}

// A run writes nothing but its answer: not into the user's home (where the
// runtime's release would keep a device identifier and a database of usage
// events) nor into /tmp (a log file for each process), whatever the
// environment asks of the runtime.
TEST(RealOcr, LeavesNoFilesBehind) {
  char pattern[] = "/tmp/tarnwick-ocr-home-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path home = pattern;
  const auto logsBefore = filesStartingWith("/tmp", "mat-debug-");
  const auto result = testing::runChild(
      kOcr, {{kSamples + "/english.png"},
             {"HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
              "ORT_DISABLE_TELEMETRY=0"},
             home.string(),
             false});
  EXPECT_FALSE(recognized(result).empty());
  EXPECT_TRUE(fs::is_empty(home)) << fs::directory_iterator(home)->path();
  EXPECT_EQ(filesStartingWith("/tmp", "mat-debug-"), logsBefore);
  fs::remove_all(home);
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

// A copy of the helper beside a copy of its runtime and its models (bin/,
// lib/tarnwick/ and share/tarnwick/models/ of a scratch folder), for damaging
// the copy.
class ScratchInstall {
 public:
  ScratchInstall() {
    char pattern[] = "/tmp/tarnwick-ocr-install-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    fs::copy_file(kOcr, helper());
    fs::create_directories(root_ / "lib");
    fs::copy(kPrivateLibraries, root_ / "lib/tarnwick");
    fs::create_directories(models().parent_path());
    fs::copy(kModels, models());
  }
  ~ScratchInstall() { fs::remove_all(root_); }

  fs::path helper() const { return root_ / "bin/tarnwick-ocr"; }
  fs::path models() const { return root_ / "share/tarnwick/models"; }
  fs::path recognizer() const { return models() / "recognizer.onnx"; }

  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The manifest written anew for the files as they are now, as if the
  // build had installed them.
  void rewriteManifest() const {
    std::ostringstream manifest;
    for (const auto& entry : fs::directory_iterator(models())) {
      const std::string name = entry.path().filename().string();
      if (name == "manifest.txt") continue;
      const std::string bytes = contents(entry.path());
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08lx",
                    crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
      manifest << name << ' ' << bytes.size() << ' ' << crc << '\n';
    }
    write(models() / "manifest.txt", manifest.str());
  }

 private:
  fs::path root_;
};

struct DamageCase {
  const char* name;
  std::function<void(const ScratchInstall&)> damage;
  // The failure line's description, with DIR for the models folder; it
  // only has to start so when it ends in "...".
  std::string description;
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;)
    text.replace(at, from.size(), to);
  return text;
}

class DamagedModels : public ::testing::TestWithParam<DamageCase> {};

// However the installed models are damaged, the run ends with the failure
// line that names what is wrong, never with a crash or a wrong answer.
TEST_P(DamagedModels, FailWithALineThatNamesTheDamage) {
  const ScratchInstall install;
  GetParam().damage(install);
  const auto result =
      testing::runChild(install.helper().string(), {{kSamples + "/english.png"}, {}, "", false});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, "");
  std::string expected =
      "Vision OCR failed: " + replaced(GetParam().description, "DIR", install.models().string());
  if (expected.ends_with("...")) {
    expected.resize(expected.size() - 3);
    EXPECT_TRUE(result.standardError.starts_with(expected)) << result.standardError;
    EXPECT_TRUE(result.standardError.ends_with("\n")) << result.standardError;
  } else {
    EXPECT_EQ(result.standardError, expected + "\n");
  }
}

std::string halfOf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

std::string garbled(std::string bytes) {
  for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] ^= 0x5a;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedModels,
    ::testing::Values(
        DamageCase{"NoModelsFolder", [](const ScratchInstall& i) { fs::remove_all(i.models()); },
                   "The recognition models are not installed (no folder ..."},
        DamageCase{"NoManifest",
                   [](const ScratchInstall& i) { fs::remove(i.models() / "manifest.txt"); },
                   "The recognition models in DIR are incomplete (manifest.txt is missing)"},
        DamageCase{"NoDetector",
                   [](const ScratchInstall& i) { fs::remove(i.models() / "detector.onnx"); },
                   "The recognition model file DIR/detector.onnx is missing"},
        DamageCase{"NoRecognizer",
                   [](const ScratchInstall& i) {
                     fs::remove(i.recognizer());
                     i.rewriteManifest();
                   },
                   "The recognition model file DIR/recognizer.onnx is missing"},
        DamageCase{"TruncatedDetector",
                   [](const ScratchInstall& i) {
                     const fs::path file = i.models() / "detector.onnx";
                     ScratchInstall::write(file, halfOf(ScratchInstall::contents(file)));
                   },
                   "The recognition model file DIR/detector.onnx is damaged (..."},
        DamageCase{
            "GarbledRecognizer",
            [](const ScratchInstall& i) {
              ScratchInstall::write(i.recognizer(),
                                    garbled(ScratchInstall::contents(i.recognizer())));
            },
            "The recognition model file DIR/recognizer.onnx is damaged (its checksum does not "
            "match)"},
        // Damage the manifest does not know of: files the build wrote so.
        DamageCase{"TruncatedRecognizerAsInstalled",
                   [](const ScratchInstall& i) {
                     ScratchInstall::write(i.recognizer(),
                                           halfOf(ScratchInstall::contents(i.recognizer())));
                     i.rewriteManifest();
                   },
                   "The recognition model file DIR/recognizer.onnx could not be loaded (damaged, "
                   "or not a model ONNX Runtime reads)"},
        DamageCase{"NoModelAtAllAsInstalled",
                   [](const ScratchInstall& i) {
                     ScratchInstall::write(i.models() / "detector.onnx", "not a model\n");
                     i.rewriteManifest();
                   },
                   "The recognition model file DIR/detector.onnx could not be loaded (damaged, "
                   "or not a model ONNX Runtime reads)"},
        DamageCase{"RecognizerAsDetector",
                   [](const ScratchInstall& i) {
                     fs::copy_file(i.recognizer(), i.models() / "detector.onnx",
                                   fs::copy_options::overwrite_existing);
                     i.rewriteManifest();
                   },
                   "The recognition model file DIR/detector.onnx is not a text detection "
                   "model..."},
        DamageCase{"DetectorAsRecognizer",
                   [](const ScratchInstall& i) {
                     fs::copy_file(i.models() / "detector.onnx", i.recognizer(),
                                   fs::copy_options::overwrite_existing);
                     i.rewriteManifest();
                   },
                   "The recognition model file DIR/recognizer.onnx is not a line recognition "
                   "model..."},
        DamageCase{"KeysOfAnotherModel",
                   [](const ScratchInstall& i) {
                     std::string keys;
                     for (int k = 0; k < 100; ++k) keys += std::to_string(k) + "\n";
                     ScratchInstall::write(i.models() / "keys.txt", keys);
                     i.rewriteManifest();
                   },
                   "The recognition key list DIR/keys.txt holds 100 keys, but the recognizer "
                   "reads 6623 characters"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(ModelSelectionTest, TraditionalChineseAndEnglishNeedTesseractModels) {
  for (const char* model : {"chi_sim", "chi_tra", "eng"}) install(model);
  const auto selection = selectModels({"zh-Hans", "zh-Hant", "en-US"}, dir_);
  EXPECT_FALSE(selection.error.has_value());
  EXPECT_EQ(selection.tesseractModels, (std::vector<std::string>{"chi_tra", "eng"}));
  EXPECT_TRUE(selectModels({"zh-Hans"}, dir_).tesseractModels.empty());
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
