/*
 * Checks the naming rule, the listing of model sets and the two kinds of completeness check. Most
 * cases build a throwaway directory of one-byte files, which is enough because listing and the
 * loadable check look at presence and permissions, not at content. The model definition check
 * needs real data, so it takes the installed English model and cuts it short. The fixture gives
 * each of its tests an empty directory and removes it afterwards.
 */
#include "platform/linux/pocketsphinx_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnwick::speech::platform {
namespace {

namespace fs = std::filesystem;

// Besides the usual spellings this covers an underscore as separator, upper-case input, a lone
// language and a three-digit region, which has no case to change.
TEST(ModelFolderIdentifier, SpellsLanguageScriptAndRegionTheUsualWay) {
  EXPECT_EQ(localeIdentifierOfModelFolder("en-us"), "en-US");
  EXPECT_EQ(localeIdentifierOfModelFolder("EN_gb"), "en-GB");
  EXPECT_EQ(localeIdentifierOfModelFolder("zh-hant-tw"), "zh-Hant-TW");
  EXPECT_EQ(localeIdentifierOfModelFolder("de"), "de");
  EXPECT_EQ(localeIdentifierOfModelFolder("es-419"), "es-419");
}

// A model directory of our own in Debian's layout.
class ModelDirectory : public testing::Test {
 protected:
  // The process id and the test name keep runs that go on at the same time apart. Removing the
  // directory first matters because a crashed run leaves its files behind and process ids come
  // round again.
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("tarnwick-models-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The parent folders are made first, since an ofstream creates a file but no directories.
  void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

  void addModel(const std::string& name, bool withDictionary = true) {
    // These names have to match kAcousticFiles; if one is added there and not here, the models
    // made here stop being loadable.
    for (const char* file : {"mdef", "means", "variances", "transition_matrices", "noisedict"}) {
      touch(root_ / name / name / file);
    }
    touch(root_ / name / (name + ".lm.bin"));
    if (withDictionary) touch(root_ / name / ("cmudict-" + name + ".dict"));
  }

  fs::path root_;
};

// French is added before German, so the expected order cannot come from the order of creation. The
// Italian set lacks its dictionary and the stray file is not a folder, so neither may be listed.
TEST_F(ModelDirectory, ListsCompleteModelsByFolderName) {
  addModel("fr-fr");
  addModel("de-de");
  addModel("it-it", /*withDictionary=*/false);
  touch(root_ / "stray-file.lm.bin");

  const auto models = findPocketSphinxModels(root_.string());
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].localeIdentifier, "de-DE");
  EXPECT_EQ(models[1].localeIdentifier, "fr-FR");
  EXPECT_EQ(models[1].acousticModel, (root_ / "fr-fr" / "fr-fr").string());
  EXPECT_EQ(models[1].languageModel, (root_ / "fr-fr" / "fr-fr.lm.bin").string());
  EXPECT_EQ(models[1].dictionary, (root_ / "fr-fr" / "cmudict-fr-fr.dict").string());
  EXPECT_TRUE(isLoadable(models[0]));
}

// Listing checks the acoustic folder as a whole, while isLoadable looks for each file in it;
// removing "means" shows the difference.
TEST_F(ModelDirectory, AModelMissingAnAcousticFileIsListedButNotLoadable) {
  addModel("de-de");
  fs::remove(root_ / "de-de" / "de-de" / "means");
  const auto models = findPocketSphinxModels(root_.string());
  ASSERT_EQ(models.size(), 1u);
  EXPECT_FALSE(isLoadable(models[0]));
}

TEST_F(ModelDirectory, AMissingDirectoryHasNoModels) {
  EXPECT_TRUE(findPocketSphinxModels((root_ / "absent").string()).empty());
}

TEST_F(ModelDirectory, AModelDefinitionIsCompleteOnlyWithAllItsHeaderAnnounces) {
  const fs::path installed = fs::path(TARNWICK_POCKETSPHINX_MODELDIR) / "en-us" / "en-us" / "mdef";
  EXPECT_TRUE(isCompleteModelDefinition(installed.string()));
  std::ifstream in(installed, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The engine maps the file and reads as far as the header says: each of
  // these made it crash or read past the end.
  for (size_t kept : {bytes.size() - 8, bytes.size() / 2, size_t{1200}, size_t{10}, size_t{0}}) {
    // Names the length in a failure message, as the same expectation runs for several cuts.
    // Lengths 10 and 0 fall below the twelve-byte minimum; the longer ones must be caught further
    // on.
    SCOPED_TRACE(kept);
    const fs::path cut = root_ / "mdef";
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the check reads them. Opening it again replaces the previous cut.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, kept);
    EXPECT_FALSE(isCompleteModelDefinition(cut.string()));
  }
  EXPECT_FALSE(isCompleteModelDefinition((root_ / "absent").string()));
}

// This depends on the machine: a second complete model under the installed directory would make it
// fail.
TEST(InstalledModels, DebiansEnglishModelIsExactlyEnUs) {
  const auto models = findPocketSphinxModels(TARNWICK_POCKETSPHINX_MODELDIR);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].localeIdentifier, "en-US");
  EXPECT_TRUE(isLoadable(models[0]));
}

}  // namespace
}  // namespace tarnwick::speech::platform
