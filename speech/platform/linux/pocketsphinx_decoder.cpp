#include "platform/linux/pocketsphinx_decoder.h"

#include <err.h>
#include <fcntl.h>
#include <ngram_model.h>
#include <pocketsphinx.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace tarnwick::speech::platform {

namespace {

// Fillers ("<s>", "<sil>", "[NOISE]", "++UM++") are the model's names for
// non-words; they never reach a transcript.
bool isFiller(const char* word) { return word[0] == '<' || word[0] == '[' || word[0] == '+'; }

// "was(2)" is the dictionary's second pronunciation of "was".
std::string baseWord(const char* word) {
  std::string text(word);
  if (!text.empty() && text.back() == ')') {
    const size_t open = text.rfind('(');
    if (open != std::string::npos && open > 0) text.erase(open);
  }
  return text;
}

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The lines of a dictionary whose word (before any "(2)") the language model
// knows.
std::string linesOfKnownWords(const std::string& dictionary, ngram_model_t* languageModel) {
  const int32 unknown = ngram_unknown_wid(languageModel);
  std::string kept;
  kept.reserve(dictionary.size());
  std::string word;
  for (size_t start = 0; start < dictionary.size();) {
    size_t end = dictionary.find('\n', start);
    if (end == std::string::npos) end = dictionary.size();
    const std::string_view line(dictionary.data() + start, end - start);
    start = end + 1;
    word.assign(line.substr(0, line.find_first_of(" \t")));
    if (!word.empty() && word.back() == ')') {
      const size_t open = word.rfind('(');
      if (open != std::string::npos && open > 0) word.erase(open);
    }
    if (word.empty() || ngram_wid(languageModel, word.c_str()) == unknown) continue;
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

// A file in memory holding `text`, open for reading from the start; -1 when it
// cannot be made.
int memoryFile(const std::string& text) {
  const int fd = memfd_create("tarnwick-dictionary", MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    written += static_cast<size_t>(n);
  }
  return fd;
}

// The dictionary's entries for the words the language model knows, as a
// memory file the decoder can open by name (-1 when that cannot be made). The
// n-gram search never enters a word the model lacks, so the other entries of
// the dictionary would only cost parsing time and memory: leaving them out
// gives the same search and the same words (figures in docs/measurements.md).
int knownWordsDictionary(const std::string& dictionaryPath, ngram_model_t* languageModel) {
  const std::string dictionary = fileText(dictionaryPath);
  if (dictionary.empty()) return -1;
  return memoryFile(linesOfKnownWords(dictionary, languageModel));
}

// Loads the acoustic model, with a dictionary of one word, and reads the
// language model: the parts of loading where the engine's own exits, crashes
// and reads past its buffers lie (a truncated binary language model is read
// out of bounds). The full dictionary, the costly rest, it reports on.
bool acousticAndLanguageModelsLoad(const PocketSphinxModel& model) {
  const int dictionaryFd = memoryFile("a AH\n");
  if (dictionaryFd < 0) return false;
  const std::string dictionary = "/proc/self/fd/" + std::to_string(dictionaryFd);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(),
                                 "-dict", dictionary.c_str(), nullptr);
  if (!config) return false;
  ps_decoder_t* decoder = ps_init(config);
  if (!decoder) {
    cmd_ln_free_r(config);
    return false;
  }
  ps_free(decoder);
  logmath_t* logMath = logmath_init(cmd_ln_float32_r(config, "-logbase"), 0, FALSE);
  ngram_model_t* languageModel =
      logMath ? ngram_model_read(config, model.languageModel.c_str(), NGRAM_AUTO, logMath)
              : nullptr;
  cmd_ln_free_r(config);
  if (languageModel) ngram_model_free(languageModel);
  if (logMath) logmath_free(logMath);
  return languageModel != nullptr;
}

}  // namespace

pid_t PocketSphinxDecoder::startTrial(const PocketSphinxModel& model) {
  silencePocketSphinxLogging();
  // Everything the child needs is made before fork: after it only the load
  // itself runs.
  const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere < 0) return -1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child != 0) {
    close(nowhere);
    return child;  // or -1
  }
  // A helper that exits meanwhile takes the trial with it: no process is
  // left behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kRefused);
  // Whatever the engine does on its way down must not reach the host.
  dup2(nowhere, STDIN_FILENO);
  dup2(nowhere, STDOUT_FILENO);
  dup2(nowhere, STDERR_FILENO);
  _exit(acousticAndLanguageModelsLoad(model) ? kLoaded : kRefused);
}

bool PocketSphinxDecoder::survivedTrial(pid_t trial) {
  if (trial < 0) return false;
  int status = 0;
  while (waitpid(trial, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // Only a load that went through counts. A refusal is no proof of safety:
  // the engine can read past a truncated file and still refuse it, and the
  // same read in this process may land elsewhere. Anything else (its own exit
  // status 1, a signal) would have ended this process.
  return WIFEXITED(status) && WEXITSTATUS(status) == kLoaded;
}

void silencePocketSphinxLogging() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoder::load(const PocketSphinxModel& model,
                                                               std::string* why) {
  return loadAfterTrial(model, startTrial(model), why);
}

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoder::loadAfterTrial(
    const PocketSphinxModel& model, pid_t trial, std::string* why) {
  silencePocketSphinxLogging();
  // A truncated model definition is read past its end, which a trial does
  // not always show: it is checked here first.
  if (!isCompleteModelDefinition(model.acousticModel + "/mdef")) {
    if (trial > 0) survivedTrial(trial);
    if (why) *why = "the model definition " + model.acousticModel + "/mdef is incomplete";
    return nullptr;
  }
  if (!survivedTrial(trial)) {
    if (why) *why = "the model " + model.acousticModel + " did not load in a trial";
    return nullptr;
  }
  return loadInThisProcess(model, why);
}

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoder::loadInThisProcess(
    const PocketSphinxModel& model, std::string* why) {
  // Beside the model, a few search settings differ from the engine's
  // defaults, chosen by measurement on Debian's test recordings (speech/bench;
  // figures in docs/measurements.md):
  // - at most 5000 active HMMs per frame: the same words at less CPU;
  // - at most 5 words end per frame (unlimited by default): only the best
  //   word exits seed the following words, for the same words;
  // - 0.33 s of silence ends an utterance (0.5 s by default), and a narrower
  //   second pass: the closing words come sooner after the speech ends.
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-dict",
                  model.dictionary.c_str(), "-maxhmmpf", "5000", "-maxwpf", "5", "-vad_postspeech",
                  "33", "-fwdflatefwid", "2", "-fwdflatsfwin", "10", nullptr);
  if (!config) {
    if (why) *why = "the decoder configuration was refused";
    return nullptr;
  }
  // The language model is read first, so that the dictionary can be cut to
  // its words; the decoder then takes it as its search. The logarithm base is
  // made as the decoder makes its own, so scores read the same.
  logmath_t* logMath =
      logmath_init(cmd_ln_float32_r(config, "-logbase"), 0, cmd_ln_boolean_r(config, "-bestpath"));
  ngram_model_t* languageModel =
      logMath ? ngram_model_read(config, model.languageModel.c_str(), NGRAM_AUTO, logMath)
              : nullptr;
  if (!languageModel) {
    if (logMath) logmath_free(logMath);
    cmd_ln_free_r(config);
    if (why) *why = "the language model " + model.languageModel + " could not be loaded";
    return nullptr;
  }
  const int dictionaryFd = knownWordsDictionary(model.dictionary, languageModel);
  if (dictionaryFd >= 0) {
    const std::string path = "/proc/self/fd/" + std::to_string(dictionaryFd);
    cmd_ln_set_str_r(config, "-dict", path.c_str());
  }
  ps_decoder_t* decoder = ps_init(config);
  if (dictionaryFd >= 0) close(dictionaryFd);
  const char* kSearch = "language-model";
  if (decoder &&
      (ps_set_lm(decoder, kSearch, languageModel) < 0 || ps_set_search(decoder, kSearch) < 0)) {
    ps_free(decoder);
    decoder = nullptr;
  }
  ngram_model_free(languageModel);
  logmath_free(logMath);
  const double sampleRate = cmd_ln_float32_r(config, "-samprate");
  const double frameRate = cmd_ln_int32_r(config, "-frate");
  cmd_ln_free_r(config);
  if (!decoder) {
    if (why) *why = "the model " + model.acousticModel + " could not be loaded";
    return nullptr;
  }
  return std::unique_ptr<PocketSphinxDecoder>(
      new PocketSphinxDecoder(decoder, sampleRate, frameRate));
}

PocketSphinxDecoder::PocketSphinxDecoder(ps_decoder_t* decoder, double sampleRate, double frameRate)
    : decoder_(decoder), sampleRate_(sampleRate), frameRate_(frameRate) {}

PocketSphinxDecoder::~PocketSphinxDecoder() {
  if (inUtterance_) ps_end_utt(decoder_);
  ps_free(decoder_);
}

bool PocketSphinxDecoder::startStream() {
  if (inUtterance_) {
    ps_end_utt(decoder_);
    inUtterance_ = false;
  }
  return ps_start_stream(decoder_) >= 0 && startUtterance();
}

bool PocketSphinxDecoder::startUtterance() {
  inUtterance_ = ps_start_utt(decoder_) >= 0;
  return inUtterance_;
}

bool PocketSphinxDecoder::process(const int16_t* samples, size_t count) {
  return ps_process_raw(decoder_, samples, count, FALSE, FALSE) >= 0;
}

bool PocketSphinxDecoder::inSpeech() { return ps_get_in_speech(decoder_) != 0; }

std::vector<RecognizedWord> PocketSphinxDecoder::currentWords() { return words(); }

std::vector<RecognizedWord> PocketSphinxDecoder::endUtterance() {
  if (!inUtterance_) return {};
  ps_end_utt(decoder_);
  inUtterance_ = false;
  return words();
}

std::vector<RecognizedWord> PocketSphinxDecoder::words() {
  std::vector<RecognizedWord> words;
  int32 score = 0;
  if (!ps_get_hyp(decoder_, &score)) return words;
  for (ps_seg_t* segment = ps_seg_iter(decoder_); segment; segment = ps_seg_next(segment)) {
    const char* word = ps_seg_word(segment);
    if (!word || isFiller(word)) continue;
    int startFrame = 0;
    int endFrame = 0;
    ps_seg_frames(segment, &startFrame, &endFrame);
    words.push_back(RecognizedWord{
        .text = baseWord(word),
        .timestamp = startFrame / frameRate_,
        .duration = (endFrame - startFrame + 1) / frameRate_,
    });
  }
  return words;
}

}  // namespace tarnwick::speech::platform
