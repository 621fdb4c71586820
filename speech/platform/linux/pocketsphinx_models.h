#pragma once

#include <string>
#include <vector>

namespace tarnwick::speech::platform {

// One language model set as Debian installs it under the PocketSphinx model
// directory: a folder per language (say "en-us") holding the acoustic model
// folder of the same name, "<name>.lm.bin" and "cmudict-<name>.dict".
struct PocketSphinxModel {
  std::string localeIdentifier;  // "en-US", spelled the way locales usually are
  std::string acousticModel;     // folder
  std::string languageModel;     // file
  std::string dictionary;        // file
};

// The complete model sets under `modelDirectory`, ordered by folder name.
// Folders that lack any part are left out; a missing directory gives none.
std::vector<PocketSphinxModel> findPocketSphinxModels(const std::string& modelDirectory);

// "en-us" -> "en-US", "zh-hant-tw" -> "zh-Hant-TW": language lower case,
// a four-letter script in title case, a region in upper case.
std::string localeIdentifierOfModelFolder(const std::string& folder);

// Whether the binary model definition (the acoustic model's "mdef") at `path`
// holds everything its header announces. The engine maps that file and reads
// as far as the header says, so a truncated one is read past its end.
bool isCompleteModelDefinition(const std::string& path);

// Whether every file the decoder reads is present and readable. Cheap: nothing
// is parsed, so a damaged model still passes and fails when it is loaded.
bool isLoadable(const PocketSphinxModel& model);

}  // namespace tarnwick::speech::platform
