// Damaged models: the engine reports some damage itself and ends the process
// on other damage (exit status 1 or a crash). Each case loads a private copy
// of the installed model with one file damaged, in this test process: a
// damage that reached the engine's own way out would end the test binary.
#include "platform/linux/pocketsphinx_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "platform/linux/pocketsphinx_models.h"
#include "platform/linux/pocketsphinx_recognizer.h"
#include "platform/linux/pocketsphinx_speech_recognition.h"
#include "platform/linux/queued_request.h"

namespace tarnwick::speech::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kInstalled = fs::path(TARNWICK_POCKETSPHINX_MODELDIR) / "en-us";

enum class Damage { kEmpty, kFirstTenBytes, kHalf, kLastByteCut, kNoise };

struct DamageCase {
  const char* name;
  const char* file;  // under the model folder
  Damage damage;
  // Names the case in test listings.
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

// A model folder of our own in Debian's layout: the acoustic model copied,
// the large language model and dictionary linked unless one is damaged.
class DamagedModel : public testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    // One folder per case: a parameterized test's name holds a slash
    // ("Name/3"), which would make the folder a subfolder of one left behind.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    root_ =
        fs::temp_directory_path() / ("tarnwick-damaged-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder());
    fs::create_directories(folder());
    fs::copy(kInstalled / "en-us", folder() / "en-us");
    for (const char* file : {"en-us.lm.bin", "cmudict-en-us.dict"}) {
      fs::create_symlink(kInstalled / file, folder() / file);
    }
  }
  void TearDown() override { fs::remove_all(folder()); }

  fs::path folder() const { return root_; }

  void damage(const std::string& file, Damage how) {
    const fs::path target = folder() / file;
    std::ifstream in(kInstalled / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(target);
    switch (how) {
      case Damage::kEmpty:
        bytes.clear();
        break;
      case Damage::kFirstTenBytes:
        bytes.resize(10);
        break;
      case Damage::kHalf:
        bytes.resize(bytes.size() / 2);
        break;
      case Damage::kLastByteCut:
        bytes.pop_back();
        break;
      case Damage::kNoise: {
        std::mt19937 noise(7);
        for (char& byte : bytes) byte = static_cast<char>(noise());
        break;
      }
    }
    std::ofstream(target, std::ios::binary) << bytes;
  }

  PocketSphinxModel model() const {
    return PocketSphinxModel{.localeIdentifier = "en-US",
                             .acousticModel = (folder() / "en-us").string(),
                             .languageModel = (folder() / "en-us.lm.bin").string(),
                             .dictionary = (folder() / "cmudict-en-us.dict").string()};
  }

  fs::path root_;
};

TEST_P(DamagedModel, IsRefusedWithAReasonAndTheProcessLivesOn) {
  damage(GetParam().file, GetParam().damage);
  std::string why;
  EXPECT_EQ(PocketSphinxDecoder::load(model(), &why), nullptr);
  EXPECT_FALSE(why.empty());
}

// The cases the engine does not survive by itself (its exit status 1 or a
// segmentation fault), and some it reports.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedModel,
    testing::Values(DamageCase{"MdefEmpty", "en-us/mdef", Damage::kEmpty},
                    DamageCase{"MdefHalf", "en-us/mdef", Damage::kHalf},
                    DamageCase{"MdefNoise", "en-us/mdef", Damage::kNoise},
                    DamageCase{"MeansLastByteCut", "en-us/means", Damage::kLastByteCut},
                    DamageCase{"VariancesNoise", "en-us/variances", Damage::kNoise},
                    DamageCase{"TransitionMatricesHalf", "en-us/transition_matrices",
                               Damage::kHalf},
                    DamageCase{"SendumpFirstTenBytes", "en-us/sendump", Damage::kFirstTenBytes},
                    DamageCase{"FeatureParametersNoise", "en-us/feat.params", Damage::kNoise},
                    DamageCase{"LanguageModelHalf", "en-us.lm.bin", Damage::kHalf},
                    DamageCase{"LanguageModelEmpty", "en-us.lm.bin", Damage::kEmpty}),
    [](const auto& info) { return info.param.name; });

TEST_F(DamagedModel, TheRecognizersTaskAnswersWithTheLoadFailure) {
  damage("en-us/transition_matrices", Damage::kHalf);
  // The model directory holds just our folder, named as Debian names it.
  const fs::path directory = folder().string() + "-dir";
  fs::create_directories(directory);
  fs::create_directory_symlink(folder(), directory / "en-us");
  PocketSphinxSpeechRecognition recognition(directory.string());
  std::unique_ptr<SpeechRecognizer> recognizer = recognition.makeRecognizer(Locale{"en-US"});
  ASSERT_NE(recognizer, nullptr);
  EXPECT_TRUE(recognizer->isAvailable()) << "every file is there; the damage shows on loading";
  std::unique_ptr<RecognitionRequest> request = recognition.makeRequest();
  std::promise<RecognitionError> failed;
  std::unique_ptr<RecognitionTask> task = recognizer->recognitionTask(
      *request, [&failed](std::optional<RecognitionResult>, std::optional<RecognitionError> error) {
        if (error) failed.set_value(*error);
      });
  std::future<RecognitionError> answer = failed.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const RecognitionError error = answer.get();
  EXPECT_EQ(error.domain, kPocketSphinxErrorDomain);
  EXPECT_EQ(error.code, kPocketSphinxModelNotLoaded);
  task->cancel();
  fs::remove_all(directory);
}

}  // namespace
}  // namespace tarnwick::speech::platform
