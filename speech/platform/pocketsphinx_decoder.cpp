#include "platform/pocketsphinx_decoder.h"

#include <err.h>
#include <pocketsphinx.h>

#include <mutex>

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

}  // namespace

void silencePocketSphinxLogging() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

std::unique_ptr<PocketSphinxDecoder> PocketSphinxDecoder::load(const PocketSphinxModel& model,
                                                               std::string* why) {
  silencePocketSphinxLogging();
  // Beside the model, a few search settings differ from the engine's
  // defaults, chosen by measurement on Debian's test recordings (speech/bench):
  // - at most 5000 active HMMs per frame: the same words at half the CPU;
  // - 0.33 s of silence ends an utterance (0.5 s by default), and a narrower
  //   second pass: the closing words come sooner after the speech ends.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(),
                                 "-lm", model.languageModel.c_str(), "-dict",
                                 model.dictionary.c_str(), "-maxhmmpf", "5000", "-vad_postspeech",
                                 "33", "-fwdflatefwid", "2", "-fwdflatsfwin", "10", nullptr);
  if (!config) {
    if (why) *why = "the decoder configuration was refused";
    return nullptr;
  }
  ps_decoder_t* decoder = ps_init(config);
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
