/*
 * Checks how models are found in a hub cache, which locales they add and which model serves a
 * language. FakeHubCache builds a temporary cache of empty snapshot folders whose path goes to
 * snapshotOf, installedModels or NeuralSpeechRecognition; no model is loaded. The cache folder's
 * lookup is tested through environment variables, which are put back afterwards. The last test
 * reads the fetch command as text and compares its file lists with modelFiles.
 */
#include "platform/linux/neural_models.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/linux/neural_speech_recognition.h"
#include "platform/linux/pocketsphinx_speech_recognition.h"

namespace tarnwick::speech::platform {
namespace {

namespace fs = std::filesystem;

// A hub cache laid out as the hub's client lays it out, with empty models.
class FakeHubCache {
 public:
  FakeHubCache() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string; each object gets a
    // folder of its own.
    std::string pattern = (fs::temp_directory_path() / "tarnwick-fake-hub-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~FakeHubCache() { fs::remove_all(path_); }

  // A snapshot named `commit`; `main` writes the main branch's reference.
  fs::path add(const std::string& repository, const std::string& commit, bool main = true) {
    // "onnx-community/whisper-base" becomes "models--onnx-community--whisper-base". The name must
    // hold a slash: without one, find gives npos and replace throws.
    std::string folder = "models--" + repository;
    folder.replace(folder.find('/'), 1, "--");
    const fs::path snapshot = path_ / folder / "snapshots" / commit;
    fs::create_directories(snapshot);
    if (main) {
      fs::create_directories(path_ / folder / "refs");
      // The temporary stream closes at the end of the statement, so the reference is written out
      // before add returns. A later add with `main` set for the same repository overwrites it.
      std::ofstream(path_ / folder / "refs" / "main") << commit;
    }
    return snapshot;
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(HubCache, IsFoundAsTheHubsClientFindsIt) {
  const char* names[] = {"HF_HUB_CACHE", "HF_HOME", "XDG_CACHE_HOME", "HOME"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* value = getenv(name);
    // The value is copied before unsetenv, which may invalidate getenv's pointer. An unset
    // variable is kept as nullopt, distinct from one set to an empty string, so the last loop can
    // restore either.
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    unsetenv(name);
  }
  // The variables are set from weakest to strongest and the earlier ones stay set, so each check
  // shows the new one overriding those before it.
  setenv("HOME", "/users/u", 1);
  EXPECT_EQ(hubCacheFolder(), "/users/u/.cache/huggingface/hub");
  setenv("XDG_CACHE_HOME", "/x", 1);
  EXPECT_EQ(hubCacheFolder(), "/x/huggingface/hub");
  setenv("HF_HOME", "/h", 1);
  EXPECT_EQ(hubCacheFolder(), "/h/hub");
  setenv("HF_HUB_CACHE", "/c", 1);
  EXPECT_EQ(hubCacheFolder(), "/c");
  for (const auto& [name, value] : saved) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

TEST(HubCache, TheSnapshotIsTheOneTheMainBranchNamesOrTheOnlyOne) {
  FakeHubCache cache;
  const fs::path named = cache.add("onnx-community/whisper-base", "bbbb");
  // "aaaa" is added later and sorts before "bbbb", so picking the newest snapshot or the first by
  // name would fail the check.
  cache.add("onnx-community/whisper-base", "aaaa", /*main=*/false);
  EXPECT_EQ(snapshotOf(cache.path(), "onnx-community/whisper-base"), named);
  const fs::path only = cache.add("onnx-community/moonshine-tiny-ONNX", "cccc", /*main=*/false);
  EXPECT_EQ(snapshotOf(cache.path(), "onnx-community/moonshine-tiny-ONNX"), only);
  cache.add("onnx-community/moonshine-base-ONNX", "dddd", false);
  cache.add("onnx-community/moonshine-base-ONNX", "eeee", false);
  EXPECT_EQ(snapshotOf(cache.path(), "onnx-community/moonshine-base-ONNX"), std::nullopt)
      << "two snapshots and no reference: none is the one";
  EXPECT_EQ(snapshotOf(cache.path(), "onnx-community/whisper-small"), std::nullopt);
}

TEST(NeuralSpeechRecognition, OffersTheInstalledModelsLanguagesAndPocketSphinxForTheRest) {
  PocketSphinxSpeechRecognition pocketSphinx(TARNWICK_POCKETSPHINX_MODELDIR);
  const auto identifiers = [](SpeechRecognition& recognition) {
    std::vector<std::string> all;
    for (const Locale& locale : recognition.supportedLocales().value_or(std::vector<Locale>{})) {
      all.push_back(locale.identifier);
    }
    return all;
  };
  {
    FakeHubCache none;
    NeuralSpeechRecognition recognition(none.path(), pocketSphinx);
    EXPECT_EQ(identifiers(recognition), std::vector<std::string>{"en-US"}) << "PocketSphinx's";
  }
  FakeHubCache cache;
  cache.add("onnx-community/moonshine-tiny-ONNX", "1");
  {
    NeuralSpeechRecognition recognition(cache.path(), pocketSphinx);
    const std::vector<std::string> offered = identifiers(recognition);
    // The English model already covers PocketSphinx's en-US, so the fallback's entry is dropped
    // and the locale counts once, not twice.
    EXPECT_EQ(offered.front(), "en-US");
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "en-US"), 1);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "en-GB"), 1);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "zh-CN"), 0);
  }
  cache.add("onnx-community/whisper-base", "2");
  NeuralSpeechRecognition recognition(cache.path(), pocketSphinx);
  const std::vector<std::string> offered = identifiers(recognition);
  // Both installed models speak English now, yet en-US must still be listed once; the other
  // locales come from the multilingual model.
  for (const char* locale : {"en-US", "zh-CN", "zh-TW", "de-DE", "fr-FR", "ja-JP", "nb-NO", "cy"}) {
    EXPECT_EQ(std::count(offered.begin(), offered.end(), locale), 1) << locale;
  }
  EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()).size(), offered.size());
  // Empty snapshots are enough here: a NeuralRecognizer starts loading its model with its first
  // task, not when it is made.
  EXPECT_TRUE(recognition.makeRecognizer(Locale{"zh-TW"}));
  EXPECT_TRUE(recognition.makeRecognizer(Locale{"en-US"}));
}

TEST(NeuralModels, EnglishGoesToAnEnglishModelFirstAndEveryOtherLanguageToAMultilingualOne) {
  FakeHubCache cache;
  cache.add("onnx-community/whisper-base", "1");
  cache.add("onnx-community/moonshine-tiny-ONNX", "1");
  const std::vector<InstalledModel> installed = installedModels(cache.path());
  // modelFor takes the first installed model that speaks the language, so this also checks that
  // installedModels puts the English model ahead, although it was added second.
  EXPECT_EQ(std::string(modelFor(installed, "en")->model.repository),
            "onnx-community/moonshine-tiny-ONNX");
  EXPECT_EQ(std::string(modelFor(installed, "zh")->model.repository),
            "onnx-community/whisper-base");
  EXPECT_EQ(modelFor(installedModels(cache.path() / "none"), "en"), std::nullopt);
  EXPECT_EQ(modelLanguageOf("en-GB"), "en");
  // The model's code is looked up in the locale lists, not cut from the identifier: "nb-NO" gives
  // "no", not "nb".
  EXPECT_EQ(modelLanguageOf("nb-NO"), "no");
  EXPECT_EQ(modelLanguageOf("zh-HK"), "zh");
  EXPECT_EQ(modelLanguageOf("xx-YY"), std::nullopt);
}

// The fetch command names the files the helper reads, family by family.
TEST(NeuralModels, TheFetchCommandFetchesTheFilesTheHelperReads) {
  std::ifstream script(TARNWICK_FETCH_COMMAND);
  ASSERT_TRUE(script) << TARNWICK_FETCH_COMMAND;
  std::map<std::string, std::string> listed;  // family pattern → its file list
  for (std::string line; std::getline(script, line);) {
    for (const char* family : {"moonshine", "whisper"}) {
      const std::string pattern = std::string("*/") + family + "-*) echo \"";
      const size_t at = line.find(pattern);
      if (at != std::string::npos) {
        const size_t start = at + pattern.size();
        listed[family] = line.substr(start, line.find('"', start) - start);
      }
    }
  }
  for (const KnownModel& model : knownModels()) {
    std::string files;
    // The names are joined by single spaces in modelFiles' order, so the script must list them in
    // the same order and spacing.
    for (const std::string& file : modelFiles(model)) files += (files.empty() ? "" : " ") + file;
    const std::string family = model.family == ModelFamily::kWhisper ? "whisper" : "moonshine";
    // A family whose line was not found reads as an empty string from the map, and so fails as a
    // mismatch.
    EXPECT_EQ(listed[family], files) << model.repository;
  }
}

}  // namespace
}  // namespace tarnwick::speech::platform
