#include "platform/linux/pocketsphinx_models.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tarnwick::speech::platform {

namespace fs = std::filesystem;

namespace {

// The acoustic model files the decoder cannot start without.
constexpr const char* kAcousticFiles[] = {"mdef", "means", "variances", "transition_matrices",
                                          "noisedict"};

bool isReadableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0;
}

bool isReadableDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && access(path.c_str(), R_OK | X_OK) == 0;
}

PocketSphinxModel modelInFolder(const fs::path& folder) {
  const std::string name = folder.filename().string();
  return PocketSphinxModel{
      .localeIdentifier = localeIdentifierOfModelFolder(name),
      .acousticModel = (folder / name).string(),
      .languageModel = (folder / (name + ".lm.bin")).string(),
      .dictionary = (folder / ("cmudict-" + name + ".dict")).string(),
  };
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string localeIdentifierOfModelFolder(const std::string& folder) {
  std::string identifier;
  size_t start = 0;
  for (int index = 0; start <= folder.size(); ++index) {
    size_t end = folder.find_first_of("-_", start);
    if (end == std::string::npos) end = folder.size();
    std::string part = lowered(folder.substr(start, end - start));
    if (index > 0 && part.size() == 4) {
      part[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    } else if (index > 0 && part.size() == 2) {
      std::transform(part.begin(), part.end(), part.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    if (index > 0) identifier += '-';
    identifier += part;
    start = end + 1;
  }
  return identifier;
}

bool isLoadable(const PocketSphinxModel& model) {
  if (!isReadableDirectory(model.acousticModel)) return false;
  for (const char* file : kAcousticFiles) {
    if (!isReadableFile(fs::path(model.acousticModel) / file)) return false;
  }
  return isReadableFile(model.languageModel) && isReadableFile(model.dictionary);
}

std::vector<PocketSphinxModel> findPocketSphinxModels(const std::string& modelDirectory) {
  std::vector<fs::path> folders;
  std::error_code error;
  for (fs::directory_iterator it(modelDirectory, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error)) folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());

  std::vector<PocketSphinxModel> models;
  for (const fs::path& folder : folders) {
    PocketSphinxModel model = modelInFolder(folder);
    if (isReadableDirectory(model.acousticModel) && isReadableFile(model.languageModel) &&
        isReadableFile(model.dictionary)) {
      models.push_back(std::move(model));
    }
  }
  return models;
}

}  // namespace tarnwick::speech::platform
