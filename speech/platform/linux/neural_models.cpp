/*
 * Holds the table of known models, finds their snapshots in the hub's cache on disk, and maps
 * languages to locales. installedModels() walks knownModels() in order and asks snapshotOf() for
 * each, so the table's order becomes the order of preference among the models found. The code only
 * reads the environment and the file system: a missing cache gives an empty list, not an error,
 * and a model counts as installed once its snapshot folder is found.
 */
#include "platform/linux/neural_models.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace tarnwick::speech::platform {

namespace fs = std::filesystem;

namespace {

// Unset and empty variables look the same to callers, so hubCacheFolder() passes over both.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool isFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::vector<std::string> modelFiles(const KnownModel& model) {
  return {"config.json", "tokenizer.json", model.encoderFile, model.decoderFile};
}

const std::vector<KnownModel>& knownModels() {
  // Chosen by the dictation bench (docs/speech-linux.md): Moonshine base
  // reads English best for its cost, its tiny sibling is the small one the
  // tests use; Whisper base speaks the other languages. Moonshine's encoder
  // runs as quantized to 8 bits (the same words, a fifth quicker, 170 MB
  // less memory) and its decoder in full precision (the quantized one is
  // slower per token); Whisper's 30-second window fits the memory only
  // quantized, both parts.
  constexpr const char* kQuantizedEncoder = "onnx/encoder_model_quantized.onnx";
  constexpr const char* kDecoder = "onnx/decoder_model_merged.onnx";
  constexpr const char* kQuantizedDecoder = "onnx/decoder_model_merged_quantized.onnx";
  // The entries point to string literals, which live as long as the program, so the copies in
  // InstalledModel stay valid.
  static const std::vector<KnownModel> models = {
      {"onnx-community/moonshine-base-ONNX", ModelFamily::kMoonshine, false, kQuantizedEncoder,
       kDecoder},
      {"onnx-community/moonshine-tiny-ONNX", ModelFamily::kMoonshine, false, kQuantizedEncoder,
       kDecoder},
      {"onnx-community/whisper-small", ModelFamily::kWhisper, true, kQuantizedEncoder,
       kQuantizedDecoder},
      {"onnx-community/whisper-base", ModelFamily::kWhisper, true, kQuantizedEncoder,
       kQuantizedDecoder},
      {"onnx-community/whisper-tiny", ModelFamily::kWhisper, true, kQuantizedEncoder,
       kQuantizedDecoder},
  };
  return models;
}

fs::path hubCacheFolder() {
  // The first variable that isn't empty wins. This one names the cache itself, while the others
  // name a parent: HF_HOME=/data gives /data/hub, and XDG_CACHE_HOME=/data gives
  // /data/huggingface/hub.
  if (const std::string cache = environment("HF_HUB_CACHE"); !cache.empty()) return cache;
  if (const std::string home = environment("HF_HOME"); !home.empty()) return fs::path(home) / "hub";
  if (const std::string xdg = environment("XDG_CACHE_HOME"); !xdg.empty()) {
    return fs::path(xdg) / "huggingface" / "hub";
  }
  return fs::path(environment("HOME")) / ".cache" / "huggingface" / "hub";
}

std::optional<fs::path> snapshotOf(const fs::path& cache, const std::string& repository) {
  std::string folder = "models--" + repository;
  // Turns "onnx-community/whisper-base" into "models--onnx-community--whisper-base". Searching on
  // from `at` is enough, as the slash there has just been replaced.
  for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at)) {
    folder.replace(at, 1, "--");
  }
  const fs::path root = cache / folder;
  std::ifstream reference(root / "refs" / "main");
  std::string commit;
  // The name read from the file becomes a single path component, so a slash, "." or ".." is
  // refused: it could lead to a folder other than a snapshot. Reading with >> drops the newline at
  // the end. A missing file or a commit with no folder falls through to the search below.
  if (reference >> commit && commit.find('/') == std::string::npos && commit != "." &&
      commit != ".." && isFolder(root / "snapshots" / commit)) {
    return root / "snapshots" / commit;
  }
  // Without a readable reference, a single snapshot is the one.
  std::optional<fs::path> only;
  std::error_code error;
  // With the error_code overload a missing snapshots folder is an empty range, and the function
  // returns nullopt.
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "snapshots", error)) {
    if (!entry.is_directory(error)) continue;
    // With two snapshots and no usable reference there is no telling which is current, so neither
    // is chosen.
    if (only) return std::nullopt;
    only = entry.path();
  }
  return only;
}

// A model without a usable snapshot is skipped, and the others keep their order.
std::vector<InstalledModel> installedModels(const fs::path& cache) {
  std::vector<InstalledModel> installed;
  for (const KnownModel& model : knownModels()) {
    if (std::optional<fs::path> snapshot = snapshotOf(cache, model.repository)) {
      installed.push_back(InstalledModel{model, *snapshot});
    }
  }
  return installed;
}

const std::vector<std::string>& multilingualLanguages() {
  // Whisper's languages, in its own order.
  static const std::vector<std::string> languages = [] {
    std::istringstream codes(
        "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu "
        "ta no th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn "
        "bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn "
        "mt sa lb my bo tl mg as tt haw ln ha ba jw su");
    std::vector<std::string> list;
    // Splits at whitespace, so the space that ends each literal above matters: without it, the
    // codes on either side would merge into one.
    for (std::string code; codes >> code;) list.push_back(code);
    return list;
  }();
  return languages;
}

// A locale's prefix need not equal the language code: "no" gives "nb-NO". Cutting a locale at its
// hyphen therefore doesn't always lead back to the key.
std::vector<std::string> localesOf(const std::string& language) {
  static const std::map<std::string, std::vector<std::string>> regions = {
      {"en", {"en-US", "en-GB", "en-AU", "en-CA", "en-IN", "en-IE", "en-NZ", "en-ZA"}},
      {"zh", {"zh-CN", "zh-TW", "zh-HK"}},
      {"de", {"de-DE", "de-AT", "de-CH"}},
      {"fr", {"fr-FR", "fr-CA", "fr-BE", "fr-CH"}},
      {"es", {"es-ES", "es-MX", "es-US", "es-AR", "es-CO"}},
      {"pt", {"pt-BR", "pt-PT"}},
      {"it", {"it-IT"}},
      {"ja", {"ja-JP"}},
      {"ko", {"ko-KR"}},
      {"ru", {"ru-RU"}},
      {"nl", {"nl-NL", "nl-BE"}},
      {"sv", {"sv-SE"}},
      {"pl", {"pl-PL"}},
      {"tr", {"tr-TR"}},
      {"ar", {"ar-SA", "ar-EG"}},
      {"hi", {"hi-IN"}},
      {"uk", {"uk-UA"}},
      {"vi", {"vi-VN"}},
      {"id", {"id-ID"}},
      {"th", {"th-TH"}},
      {"he", {"he-IL"}},
      {"cs", {"cs-CZ"}},
      {"da", {"da-DK"}},
      {"fi", {"fi-FI"}},
      {"el", {"el-GR"}},
      {"hu", {"hu-HU"}},
      {"no", {"nb-NO"}},
      {"ro", {"ro-RO"}},
      {"ca", {"ca-ES"}},
      {"ms", {"ms-MY"}},
  };
  const auto found = regions.find(language);
  // The result is never empty: a language outside the table, such as "cy", comes back as its own
  // single entry, without a check that it is a known code.
  return found == regions.end() ? std::vector<std::string>{language} : found->second;
}

std::string fetchCommandFor(const std::string& repository) {
  return "tarnwick-fetch-speech-model " + repository;
}

}  // namespace tarnwick::speech::platform
