#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::speech::platform {

// The two families of neural recognizers the helper runs, as exported to
// ONNX: an encoder and a decoder with its attention cache merged in.
enum class ModelFamily {
  kMoonshine,  // English only; reads the raw audio, of any length
  kWhisper,    // many languages; reads a 30-second log-mel window
};

// A model the helper knows by its name on the Hugging Face hub.
struct KnownModel {
  const char* repository;  // "onnx-community/moonshine-base-ONNX"
  ModelFamily family;
  bool multilingual;        // false: English only
  const char* encoderFile;  // relative to the model's snapshot
  const char* decoderFile;
};

// The files of a model that the helper reads, relative to its snapshot.
std::vector<std::string> modelFiles(const KnownModel& model);

// Known models, best first: English ones, then multilingual ones.
const std::vector<KnownModel>& knownModels();

// A known model found in the hub's cache.
struct InstalledModel {
  KnownModel model;
  std::filesystem::path snapshot;  // the folder that holds modelFiles()
};

// The hub's cache folder as the hub's own client finds it: $HF_HUB_CACHE,
// else $HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub, else
// ~/.cache/huggingface/hub.
std::filesystem::path hubCacheFolder();

// The snapshot of `repository` in `cache` that its main branch names (or
// the only one there), if the model was downloaded at all.
std::optional<std::filesystem::path> snapshotOf(const std::filesystem::path& cache,
                                                const std::string& repository);

// The known models that `cache` holds a snapshot of, best first.
std::vector<InstalledModel> installedModels(const std::filesystem::path& cache);

// The languages (ISO 639-1 codes and the like) a multilingual model speaks.
const std::vector<std::string>& multilingualLanguages();

// The locale identifiers offered for a language ("en" → en-US, en-GB, ...;
// a language without a table of regions stands alone: "cy").
std::vector<std::string> localesOf(const std::string& language);

// The command a user runs to fetch `repository` into the hub's cache.
std::string fetchCommandFor(const std::string& repository);

}  // namespace tarnwick::speech::platform
