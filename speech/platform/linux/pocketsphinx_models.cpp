/*
 * Finds speech model sets on disk by their folder naming scheme and judges them at two depths.
 * Listing turns each subfolder into a set of expected paths and keeps the sets whose acoustic
 * folder, language model and dictionary can be read; the loadable check also asks for the single
 * files inside the acoustic folder. The completeness check stands apart: it reads one model
 * definition and compares its size with what its header announces. Nothing is cached, so each call
 * sees the disk as it is then.
 */
#include "platform/linux/pocketsphinx_models.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace tarnwick::speech::platform {

namespace fs = std::filesystem;

namespace {

// The acoustic model files the decoder cannot start without.
constexpr const char* kAcousticFiles[] = {"mdef", "means", "variances", "transition_matrices",
                                          "noisedict"};

// The error_code overload turns a missing path or a failed lookup into false instead of an
// exception.
bool isReadableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && access(path.c_str(), R_OK) == 0;
}

// Search permission (X_OK) is asked for as well, since without it the files inside could not be
// opened even if their names can be listed.
bool isReadableDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && access(path.c_str(), R_OK | X_OK) == 0;
}

// Only builds names and does not touch the disk: ".../en-us" gives ".../en-us/en-us",
// ".../en-us/en-us.lm.bin" and ".../en-us/cmudict-en-us.dict". Callers check that these exist.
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

// The binary model definition: "BMDF", a version, a format description of
// the given length, ten counts, then the phone names (each ending in NUL),
// padding to four bytes, the context tree, the phones and the senone
// sequences, in sizes that the counts give.
struct ModelDefinitionCounts {
  int64_t ciphones, phones, emittingStates, ciSenones, senones, transitionMatrices, senoneSequences,
      contexts, contextTreeNodes, silence;
};

std::optional<std::string> wholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

}  // namespace

bool isCompleteModelDefinition(const std::string& path) {
  const std::optional<std::string> bytes = wholeFile(path);
  // Twelve bytes are the mark, the version and the description length, four each.
  if (!bytes || bytes->size() < 12) return false;
  // "FDMB" is the mark written in the other byte order; each number read after it then has its
  // bytes reversed.
  const bool swapped = bytes->compare(0, 4, "FDMB") == 0;
  if (!swapped && bytes->compare(0, 4, "BMDF") != 0) return false;
  size_t offset = 4;
  auto next = [&](int64_t& value) {
    if (offset + 4 > bytes->size()) return false;
    uint32_t raw;
    std::memcpy(&raw, bytes->data() + offset, 4);
    if (swapped) raw = __builtin_bswap32(raw);
    // Going through int32_t keeps the sign, so a count with its top bit set comes out negative and
    // is refused below.
    value = static_cast<int32_t>(raw);
    offset += 4;
    return true;
  };
  int64_t version = 0, descriptionLength = 0;
  if (!next(version) || !next(descriptionLength) || descriptionLength < 0) return false;
  // This may jump beyond the end of the file; the bounds check in next() then fails on the first
  // count.
  offset += static_cast<size_t>(descriptionLength);
  ModelDefinitionCounts c{};
  for (int64_t* count :
       {&c.ciphones, &c.phones, &c.emittingStates, &c.ciSenones, &c.senones, &c.transitionMatrices,
        &c.senoneSequences, &c.contexts, &c.contextTreeNodes, &c.silence}) {
    // The upper limit keeps the size sum below within 64 bits: two counts of 2^28 multiplied
    // together and doubled give 2^57.
    if (!next(*count) || *count < 0 || *count > (int64_t{1} << 28)) return false;
  }
  // Each name uses up at least its NUL, so a huge count in a short file runs out of bytes and ends
  // the loop early.
  for (int64_t name = 0; name < c.ciphones; ++name) {
    const size_t end = bytes->find('\0', offset);
    if (end == std::string::npos) return false;
    offset = end + 1;
  }
  // Rounds up to a multiple of four from the start of the file: 13 becomes 16, and 16 stays 16.
  offset = (offset + 3) / 4 * 4;
  // With 2 tree nodes, 3 phones and 4 sequences of 3 states this is 16 + 36 + 24 = 76 bytes. With
  // no emitting states the product is zero and each sequence counts one byte instead.
  const int64_t rest = c.contextTreeNodes * 8 + c.phones * 12 +
                       c.senoneSequences * c.emittingStates * 2 +
                       (c.emittingStates == 0 ? c.senoneSequences : 0);
  return static_cast<int64_t>(bytes->size()) >= static_cast<int64_t>(offset) + rest;
}

std::string localeIdentifierOfModelFolder(const std::string& folder) {
  std::string identifier;
  size_t start = 0;
  // The condition is <= so that an empty name still makes one pass; after the last part, start is
  // one past the size and the loop ends.
  for (int index = 0; start <= folder.size(); ++index) {
    size_t end = folder.find_first_of("-_", start);
    if (end == std::string::npos) end = folder.size();
    std::string part = lowered(folder.substr(start, end - start));
    // The first part is exempt from both length rules, so the two-letter "de" stays lower case.
    // Parts of other lengths, such as "419", are left as they are.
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
  // With the error_code forms, a directory that cannot be opened ends the loop at once instead of
  // throwing.
  for (fs::directory_iterator it(modelDirectory, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error)) folders.push_back(it->path());
  }
  // Directory iteration comes in no particular order; sorting makes the result repeatable.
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
