#include "platform/linux/dictation_stream.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/linux/token_text.h"

namespace tarnwick::speech::platform {

namespace {

constexpr double kRate = 16000;
// Audio kept from before the voice gate opens: the soft start of a word.
constexpr double kLeadIn = 0.3;
// Audio kept after the last speech frame: the soft end of a word.
constexpr double kTail = 0.2;
// Frames of speech in a row that open an utterance (60 ms): a click is none.
constexpr int kOpeningFrames = 3;
// Utterances with less speech than this are noise: a cough, a knock.
constexpr double kShortestSpeech = 0.25;
// The model reads an utterance at least this long (silence pads it): very
// short audio is where such models invent words.
constexpr double kShortestAudio = 1.0;
// While an utterance is spoken a result comes at least this often, in seconds
// of audio (less the time of one pass).
constexpr double kResultAtLeastEvery = 0.5;

int64_t samplesOf(double seconds) { return static_cast<int64_t>(seconds * kRate); }

// The length of the UTF-8 character that starts with `lead`; a stray byte
// counts as one.
size_t characterLength(unsigned char lead) { return std::max<size_t>(1, utf8SequenceLength(lead)); }

char32_t codePointAt(const std::string& text, size_t at, size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead;
  char32_t point = lead & (0x7F >> length);
  for (size_t i = 1; i < length && at + i < text.size(); ++i) {
    point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return point;
}

// Han, kana and their punctuation: scripts written without spaces.
bool standsAlone(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool isPunctuation(char32_t c) {
  if (c < 0x80) return c != '\'' && c != '-' && c != '%' && c != '$' && std::ispunct(int(c));
  return (c >= 0x2010 && c <= 0x205E && c != 0x2019) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || c == 0xFF5E ||
         c == 0x00BF || c == 0x00A1;
}

// A word as passes are compared: lower-case letters, no punctuation.
std::string comparable(const std::string& word) {
  std::string out;
  for (size_t at = 0; at < word.size();) {
    const size_t length = characterLength(static_cast<unsigned char>(word[at]));
    const char32_t c = codePointAt(word, at, length);
    if (!isPunctuation(c)) {
      for (size_t i = 0; i < length && at + i < word.size(); ++i) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(word[at + i]))));
      }
    }
    at += length;
  }
  return out;
}

}  // namespace

std::vector<Word> wordsOf(const std::string& text) {
  std::vector<Word> words;
  bool space = false;
  bool joining = false;  // the last word may grow
  for (size_t at = 0; at < text.size();) {
    const size_t length = characterLength(static_cast<unsigned char>(text[at]));
    const std::string character = text.substr(at, length);
    const char32_t c = codePointAt(text, at, length);
    at += length;
    if (c == ' ' || c == '\t' || c == '\n') {
      space = !words.empty();
      joining = false;
    } else if (standsAlone(c) && !(isPunctuation(c) && !words.empty() && !space)) {
      words.push_back(Word{character, space});
      space = false;
      joining = false;
    } else if (joining || (isPunctuation(c) && !words.empty() && !space)) {
      words.back().text += character;  // a mark trails the word before it
      joining = !standsAlone(c);
    } else {
      words.push_back(Word{character, space});
      space = false;
      joining = true;
    }
  }
  return words;
}

std::string textOf(const std::vector<Word>& words) {
  std::string text;
  for (const Word& word : words) {
    if (word.spaceBefore && !text.empty()) text += ' ';
    text += word.text;
  }
  return text;
}

bool sameWord(const Word& a, const Word& b) { return comparable(a.text) == comparable(b.text); }

std::string asSentence(const std::string& text) {
  std::vector<Word> words = wordsOf(text);
  if (words.empty()) return text;
  std::string& last = words.back().text;
  // Where the speaker paused mid-sentence the model writes a comma.
  for (bool cut = true; cut;) {
    cut = false;
    for (const std::string_view mark :
         {",", ";", ":", "\xEF\xBC\x8C", "\xE3\x80\x81", "\xEF\xBC\x9B"}) {
      if (last.size() > mark.size() && last.ends_with(mark)) {
        last.erase(last.size() - mark.size());
        cut = true;
      }
    }
  }
  static constexpr std::string_view kEnds[] = {
      ".",  "?",           "!", "\xE3\x80\x82", "\xEF\xBC\x9F", "\xEF\xBC\x81", "\xE2\x80\xA6",
      "\"", "\xE2\x80\x9D"};
  for (const std::string_view end : kEnds) {
    if (last.ends_with(end)) return textOf(words);
  }
  // A Chinese or Japanese sentence ends with its own full stop.
  const bool wide = last.size() >= 3 && static_cast<unsigned char>(last[last.size() - 3]) >= 0xE3;
  if (wide && standsAlone(codePointAt(last, last.size() - 3, 3))) {
    last += "\xE3\x80\x82";
  } else if (!last.empty()) {
    last += '.';
  }
  return textOf(words);
}

std::string withoutPunctuation(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = characterLength(static_cast<unsigned char>(text[at]));
    const char32_t c = codePointAt(text, at, length);
    // A full stop inside a word or a number stays ("3.5", "e.g").
    const bool inside =
        c == '.' && at + 1 < text.size() && text[at + 1] != ' ' && at > 0 && text[at - 1] != ' ';
    if (!isPunctuation(c) || inside) out += text.substr(at, length);
    at += length;
  }
  std::vector<Word> words = wordsOf(out);
  return textOf(words);
}

DictationStream::DictationStream(Transcriber& transcriber, Settings settings,
                                 std::function<void(RecognitionResult)> deliver, Clock clock)
    : transcriber_(transcriber),
      settings_(settings),
      deliver_(std::move(deliver)),
      clock_(std::move(clock)) {
  frame_.reserve(VoiceActivity::kFrame);
}

bool DictationStream::append(const float* samples, size_t count, bool more) {
  for (size_t i = 0; i < count; ++i) {
    frame_.push_back(samples[i]);
    if (frame_.size() < VoiceActivity::kFrame) continue;
    const bool wasOpen = open_;
    onFrame(frame_.data());
    frame_.clear();
    if (wasOpen && !open_ && !failure_.empty()) return false;
  }
  if (!failure_.empty()) return false;
  if (open_ && !more && settings_.reportsPartialResults) {
    const double interval = std::max(settings_.partialInterval, passSeconds_ * 1.5);
    if (sinceLastPass_ >= static_cast<size_t>(samplesOf(interval))) return partialPass();
  }
  return true;
}

void DictationStream::onFrame(const float* frame) {
  const int64_t frameEnd = (framesSeen_ + 1) * static_cast<int64_t>(VoiceActivity::kFrame);
  ++framesSeen_;
  const bool speech = voice_.isSpeech(frame, open_);
  if (!open_) {
    recent_.insert(recent_.end(), frame, frame + VoiceActivity::kFrame);
    const size_t keep =
        static_cast<size_t>(samplesOf(kLeadIn)) + kOpeningFrames * VoiceActivity::kFrame;
    if (recent_.size() > keep) recent_.erase(recent_.begin(), recent_.end() - keep);
    speechFrames_ = speech ? speechFrames_ + 1 : 0;
    if (speechFrames_ >= kOpeningFrames) {
      utteranceStart_ = frameEnd - static_cast<int64_t>(recent_.size());
      speechEnd_ = frameEnd;
      speechSamples_ = speechFrames_ * static_cast<int64_t>(VoiceActivity::kFrame);
      openUtterance();
    }
    return;
  }
  utterance_.insert(utterance_.end(), frame, frame + VoiceActivity::kFrame);
  sinceLastPass_ += VoiceActivity::kFrame;
  sinceLastResult_ += VoiceActivity::kFrame;
  if (speech) {
    speechEnd_ = frameEnd;
    speechSamples_ += VoiceActivity::kFrame;
  }
  const bool paused = frameEnd - speechEnd_ >= samplesOf(settings_.closingPause);
  const bool tooLong =
      static_cast<int64_t>(utterance_.size()) >= samplesOf(settings_.longestUtterance);
  if (paused || tooLong) closeUtterance(false);
}

void DictationStream::openUtterance() {
  open_ = true;
  utterance_ = std::move(recent_);
  recent_.clear();
  sinceLastPass_ = utterance_.size();
  sinceLastResult_ = 0;
  settled_.clear();
  lastWords_.clear();
  lastPartial_.clear();
}

bool DictationStream::pass(Transcript& out) {
  // A short utterance is read padded with silence; a long one as it stands.
  const size_t shortest = static_cast<size_t>(samplesOf(kShortestAudio));
  std::vector<float> padded;
  if (utterance_.size() < shortest) {
    padded = utterance_;
    padded.resize(shortest, 0.0f);
  }
  const auto started = clock_();
  out = transcriber_.transcribe(padded.empty() ? utterance_ : padded);
  passSeconds_ = std::chrono::duration<double>(clock_() - started).count();
  sinceLastPass_ = 0;
  if (!out.ok) failure_ = out.failure.empty() ? "the model failed" : out.failure;
  if (!settings_.addsPunctuation) out.text = withoutPunctuation(out.text);
  return out.ok;
}

bool DictationStream::partialPass() {
  Transcript transcript;
  if (!pass(transcript)) return false;
  std::vector<Word> words = wordsOf(transcript.text);
  // Settled: the words this pass and the last agree on, from the start.
  size_t agreed = 0;
  while (agreed < words.size() && agreed < lastWords_.size() &&
         sameWord(words[agreed], lastWords_[agreed])) {
    ++agreed;
  }
  // The pass's last word is never settled: the model may still go on with it
  // ("how" of "how much"), and a full stop it wrote there only marks the cut.
  agreed = std::min(agreed, words.empty() ? 0 : words.size() - 1);
  for (size_t i = settled_.size(); i < agreed; ++i) settled_.push_back(words[i]);
  lastWords_ = words;
  std::vector<Word> shown = settled_;
  for (size_t i = settled_.size(); i < words.size(); ++i) shown.push_back(words[i]);
  const std::string text = textOf(shown);
  // The same text again where the pass before gave no result: a host that
  // shows the dictation as live sees it go on while a word is long.
  const bool stale = sinceLastResult_ >= static_cast<size_t>(samplesOf(kResultAtLeastEvery));
  if (text.empty() || (text == lastPartial_ && !stale)) return true;
  lastPartial_ = text;
  sinceLastResult_ = 0;
  deliver_(resultOf(text, false));
  return true;
}

bool DictationStream::closeUtterance(bool isFinal) {
  open_ = false;
  recent_.clear();
  speechFrames_ = 0;
  // The pause after the last word is not read.
  const int64_t end = std::min<int64_t>(speechEnd_ + samplesOf(kTail) - utteranceStart_,
                                        static_cast<int64_t>(utterance_.size()));
  utterance_.resize(static_cast<size_t>(std::max<int64_t>(end, 0)));
  const bool speechEnough = speechSamples_ >= samplesOf(kShortestSpeech);
  Transcript transcript;
  if (speechEnough && !pass(transcript)) return false;
  utterance_.clear();
  if (!transcript.text.empty()) {
    if (settings_.addsPunctuation) transcript.text = asSentence(transcript.text);
    lastClosing_ = resultOf(transcript.text, true);
    lastClosing_->isFinal = isFinal;
    deliver_(*lastClosing_);
    return true;
  }
  // Nothing heard: a partial shown for this utterance is taken back.
  if (!lastPartial_.empty() && !isFinal) deliver_(resultOf("", false));
  lastPartial_.clear();
  return true;
}

bool DictationStream::finish() {
  if (!frame_.empty()) {
    frame_.resize(VoiceActivity::kFrame, 0.0f);
    onFrame(frame_.data());
    frame_.clear();
    if (!failure_.empty()) return false;
  }
  if (open_) {
    if (!closeUtterance(true)) return false;
    if (lastClosing_ && lastClosing_->isFinal) return true;
    // The open utterance held no words: the last closing result stands as final.
  }
  if (!lastClosing_) return false;
  lastClosing_->isFinal = true;
  deliver_(*lastClosing_);
  return true;
}

RecognitionResult DictationStream::resultOf(const std::string& text, bool closing) const {
  RecognitionResult result;
  result.bestTranscription.formattedString = text;
  result.hasSpeechRecognitionMetadata = closing;
  // Word times are spread over the utterance's speech by length: the
  // transcript assembly reads only where its first word starts and its last ends.
  const std::vector<Word> words = wordsOf(text);
  size_t letters = 0;
  for (const Word& word : words) letters += word.text.size();
  const double start = double(utteranceStart_) / kRate;
  const double length = std::max(0.0, double(speechEnd_ - utteranceStart_) / kRate);
  size_t before = 0;
  for (const Word& word : words) {
    const double from = start + length * double(before) / double(std::max<size_t>(letters, 1));
    before += word.text.size();
    const double to = start + length * double(before) / double(std::max<size_t>(letters, 1));
    result.bestTranscription.segments.push_back(
        TranscriptionSegment{.timestamp = from, .duration = to - from});
  }
  return result;
}

}  // namespace tarnwick::speech::platform
