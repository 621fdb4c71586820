#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::speech::e2e {

// The small English model the tests dictate with, and the one the bench and
// the demo prefer.
inline constexpr const char* kTestModel = "onnx-community/moonshine-tiny-ONNX";

// A hub cache of the tests' own, in a fresh temporary folder, holding only
// the models asked for: each links to the user's own copy (in the cache the
// hub's client uses), so nothing is downloaded or copied. Removed with the object.
class PrivateHubCache {
 public:
  explicit PrivateHubCache(const std::vector<std::string>& repositories = {});
  ~PrivateHubCache();
  PrivateHubCache(const PrivateHubCache&) = delete;
  PrivateHubCache& operator=(const PrivateHubCache&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Whether every model asked for is in the user's cache.
  bool complete() const { return complete_; }

  // `repository` (in the user's cache) laid out anew in this one, file by
  // file, with `file` (relative to the snapshot) replaced by `bytes` in a blob
  // of the original's name, or left out where `bytes` is null. The path of
  // the file as the helper will read it.
  std::filesystem::path addDamaged(const std::string& repository, const std::string& file,
                                   const std::string* bytes);

  // The original bytes of a model file in the user's cache.
  static std::string bytesOf(const std::string& repository, const std::string& file);

 private:
  std::filesystem::path path_;
  bool complete_ = true;
};

// The user's own hub cache, found as the hub's client finds it
// ($HF_HUB_CACHE, $HF_HOME/hub, $XDG_CACHE_HOME/huggingface/hub,
// ~/.cache/huggingface/hub).
std::filesystem::path userHubCache();

// The folder of `repository` inside a hub cache ("models--ORG--NAME").
std::string hubFolderOf(const std::string& repository);

}  // namespace tarnwick::speech::e2e
