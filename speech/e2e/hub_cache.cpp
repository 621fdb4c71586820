/*
 * Locates the user's hub cache from the environment and builds temporary caches that stand in for
 * it. The constructor links whole repository folders to the user's copies, while addDamaged lays
 * out one repository link by link so that a single file can differ. Both find the source through
 * userHubCache and hubFolderOf, and record a model they cannot find in complete_ instead of
 * throwing.
 */
#include "e2e/hub_cache.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace tarnwick::speech::e2e {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
  // getenv returns null for an unset variable; mapping that to "" makes unset and empty alike, so
  // userHubCache falls through to the next choice.
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

fs::path userHubCache() {
  if (const std::string cache = environment("HF_HUB_CACHE"); !cache.empty()) return cache;
  if (const std::string home = environment("HF_HOME"); !home.empty()) return fs::path(home) / "hub";
  if (const std::string xdg = environment("XDG_CACHE_HOME"); !xdg.empty()) {
    return fs::path(xdg) / "huggingface" / "hub";
  }
  return fs::path(environment("HOME")) / ".cache" / "huggingface" / "hub";
}

namespace {

// The snapshot that the main branch of `repository` names in `cache`.
std::optional<fs::path> snapshotOf(const fs::path& cache, const std::string& repository) {
  const fs::path root = cache / hubFolderOf(repository);
  std::ifstream reference(root / "refs" / "main");
  std::string commit;
  // Extraction drops the trailing newline and fails on a missing or empty file, so both give
  // nullopt.
  if (!(reference >> commit)) return std::nullopt;
  std::error_code error;
  if (!fs::is_directory(root / "snapshots" / commit, error)) return std::nullopt;
  return root / "snapshots" / commit;
}

}  // namespace

std::string hubFolderOf(const std::string& repository) {
  std::string folder = "models--" + repository;
  // Every slash becomes two dashes: "a/b" gives "models--a--b". Searching again from the same
  // position ends because the replacement holds no slash.
  for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at)) {
    folder.replace(at, 1, "--");
  }
  return folder;
}

PrivateHubCache::PrivateHubCache(const std::vector<std::string>& repositories) {
  std::string pattern = (fs::temp_directory_path() / "tarnwick-hub-XXXXXX").string();
  // mkdtemp writes the chosen name into the pattern. On failure path_ stays empty, which keeps the
  // destructor from removing anything.
  if (!mkdtemp(pattern.data())) {
    complete_ = false;
    return;
  }
  path_ = pattern;
  for (const std::string& repository : repositories) {
    const fs::path original = userHubCache() / hubFolderOf(repository);
    if (!snapshotOf(userHubCache(), repository)) complete_ = false;
    std::error_code error;
    fs::create_directory_symlink(original, path_ / hubFolderOf(repository), error);
    if (error) complete_ = false;
  }
}

PrivateHubCache::~PrivateHubCache() {
  std::error_code error;
  // remove_all deletes symbolic links without following them, so the user's models survive.
  if (!path_.empty()) fs::remove_all(path_, error);
}

std::string PrivateHubCache::bytesOf(const std::string& repository, const std::string& file) {
  const auto snapshot = snapshotOf(userHubCache(), repository);
  if (!snapshot) return "";
  std::ifstream in(*snapshot / file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

fs::path PrivateHubCache::addDamaged(const std::string& repository, const std::string& file,
                                     const std::string* bytes) {
  const auto snapshot = snapshotOf(userHubCache(), repository);
  if (!snapshot) {
    complete_ = false;
    return {};
  }
  // The repository must not have been given to the constructor: this folder would then be a link,
  // and the writes below would land in the user's cache.
  const fs::path root = path_ / hubFolderOf(repository);
  const fs::path ours = root / "snapshots" / snapshot->filename();
  std::error_code error;
  fs::create_directories(root / "refs", error);
  fs::create_directories(root / "blobs", error);
  std::ofstream(root / "refs" / "main") << snapshot->filename().string();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(*snapshot, error)) {
    const fs::path relative = entry.path().lexically_relative(*snapshot);
    if (entry.is_directory(error)) {
      fs::create_directories(ours / relative, error);
      continue;
    }
    fs::create_directories((ours / relative).parent_path(), error);
    // Resolves the snapshot's link to the blob behind it, whose file name is needed below.
    const fs::path blob = fs::canonical(entry.path(), error);
    if (relative != fs::path(file)) {
      fs::create_symlink(blob, ours / relative, error);
    } else if (bytes) {
      // Under the original blob's name: the name is the digest the helper checks.
      const fs::path damaged = root / "blobs" / blob.filename();
      std::ofstream(damaged, std::ios::binary) << *bytes;
      fs::create_symlink(damaged, ours / relative, error);
    }
  }
  // Returned even when null bytes left the file out, so callers can still name the missing path.
  return ours / file;
}

}  // namespace tarnwick::speech::e2e
