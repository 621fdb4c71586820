// Plays Debian's test recordings through a virtual microphone into
// tarnwick-speech, as a host would run it, and prints what a user feels
// (accuracy, start-up, delay of results, end after "stop") and what it costs
// (CPU, memory), beside PocketSphinx's own tool on the same audio.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/recordings.h"
#include "e2e/virtual_microphone.h"
#include "e2e/word_error_rate.h"
#include "testing/child_process.h"

namespace tarnwick::speech::e2e {
namespace {

using testing::ChildExit;
using testing::ChildProcess;
using testing::TimedLine;

using namespace std::chrono_literals;
using nlohmann::json;

// Seconds of room tone before the first recording, between two recordings and after the last.
// runHelper and runAnchor share them, so both programs hear the same layout of speech and gaps.
constexpr double kLeadIn = 0.5;
constexpr double kPause = 1.5;
constexpr double kTail = 1.0;

struct Case {
  std::string name;
  std::vector<Recording> recordings;
  MicrophoneFormat format;
};

// What one program achieved on one case. A value of -1 means the moment was not observed, and main
// counts that as a miss. runAnchor fills only the error rate, CPU, memory and text.
struct Figures {
  double wer = 0;
  double captureOpenMs = -1;
  // Delay from the end of a recording to the first result that already had its settled words. main
  // compares the number of entries with the number of recordings, so an utterance without an entry
  // is a miss.
  std::vector<double> utteranceMs;
  double stopToEndMs = -1;
  double cpuPerAudioSecond = 0;
  double peakRssMb = 0;
  int caseFlips = 0;
  std::string text;
};

double ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

std::string reference(const Case& c) {
  std::string text;
  for (const Recording& recording : c.recordings) text += recording.transcript + " ";
  return text;
}

bool sameWords(const std::string& a, const std::string& b) {
  return comparableWords(a) == comparableWords(b);
}

// Splits at white space and strips punctuation from the end of each word but keeps the case, so
// "Go," and "Go" are equal while "go" and "Go" differ.
std::vector<std::string> shownWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back()))) word.pop_back();
    words.push_back(word);
  }
  return words;
}

// Whether `after` shows a word of `before` in its place with another case
// ("he" -> "He"): the flicker a host's text box would show.
bool changesCase(const std::string& before, const std::string& after) {
  const auto old = shownWords(before);
  const auto now = shownWords(after);
  // Words are paired by position. When a word is inserted, the later pairs hold different words,
  // and the comparison of letters keeps those from counting as a change of case.
  for (size_t i = 0; i < std::min(old.size(), now.size()); ++i) {
    const bool sameLetters =
        old[i].size() == now[i].size() && std::equal(old[i].begin(), old[i].end(), now[i].begin(),
                                                     [](unsigned char a, unsigned char b) {
                                                       return std::tolower(a) == std::tolower(b);
                                                     });
    if (sameLetters && old[i] != now[i]) return true;
  }
  return false;
}

// Runs the helper once against a virtual microphone of its own: plays the audio, sends "stop",
// waits for the exit and then works out the figures from the timed output lines. If the sound
// server does not start, the default figures come back, and their -1 values show as misses.
Figures runHelper(const Case& c) {
  Figures figures;
  VirtualMicrophone microphone(VirtualMicrophone::Options{.format = c.format});
  if (!microphone.ready()) {
    std::fprintf(stderr, "the sound server did not start:\n%s\n", microphone.daemonLog().c_str());
    return figures;
  }
  // PULSE_SERVER leads the helper to the virtual sound server instead of the machine's own.
  ChildProcess helper({TARNWICK_SPEECH_PATH, "en-US"},
                      {{"PULSE_SERVER", microphone.serverAddress()},
                       {"HOME", microphone.clientHome()},
                       {"LANG", "C.UTF-8"}});
  microphone.play(roomTone(kLeadIn, c.format));
  // Holds what play() returned for the recordings but not for the room tone, so that the delays
  // below are measured from the end of speech.
  std::vector<size_t> clips;
  for (size_t i = 0; i < c.recordings.size(); ++i) {
    clips.push_back(microphone.play(readWave(c.recordings[i].path, c.format)));
    microphone.play(roomTone(i + 1 < c.recordings.size() ? kPause : kTail, c.format));
  }
  microphone.waitUntilPlayed(120);
  // Taken after the wait for playback and before the command goes out, so the stop delay includes
  // the sending. It also closes the last utterance and the span of audio that CPU time is divided
  // by.
  const auto stopAt = Clock::now();
  helper.sendLine("stop");
  helper.waitForLine("\"end\"", 10);
  const ChildExit exit = helper.wait(10);

  const auto lines = helper.lines();
  std::vector<std::pair<Clock::time_point, std::string>> results;
  for (const TimedLine& line : lines) {
    // With exceptions switched off, a line that is not JSON gives a discarded value. That is not
    // an object, so both checks below pass over it.
    const json event = json::parse(line.text, nullptr, false);
    if (event.is_object() && event.value("type", "") == "result") {
      results.emplace_back(line.at, event.value("text", ""));
    }
    if (event.is_object() && event.value("type", "") == "end") {
      figures.stopToEndMs = ms(line.at - stopAt);
    }
  }
  // The last result alone is taken as the full transcript and scored against the transcripts of
  // all recordings together.
  if (!results.empty()) figures.text = results.back().second;
  for (size_t i = 1; i < results.size(); ++i) {
    if (changesCase(results[i - 1].second, results[i].second)) ++figures.caseFlips;
  }
  figures.wer = wordErrorRate(reference(c), figures.text);
  const auto opened = microphone.firstCaptureOpenedAt();
  if (opened) figures.captureOpenMs = ms(*opened - helper.startedAt());

  // For each utterance: the transcript as it stood just before the next one
  // began (or before "stop"), and the first result that already read so.
  for (size_t i = 0; i < clips.size(); ++i) {
    const auto end = microphone.clipEnd(clips[i]);
    if (!end) continue;
    // A clip that ends at 4.0 s with another one after it is settled by 5.5 s, when the 1.5 s
    // pause is over. The last clip has until stopAt.
    const auto settledBy = i + 1 < clips.size()
                               ? *end + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(kPause))
                               : stopAt;
    std::string settled;
    for (const auto& [at, text] : results) {
      if (at <= settledBy) settled = text;
    }
    // Searches again from the first result, since the settled words may have been shown before the
    // clip ended. A result at 3.8 s for a clip ending at 4.0 s gives -200 ms, which is why main
    // starts its maximum far below zero.
    for (const auto& [at, text] : results) {
      if (sameWords(text, settled)) {
        figures.utteranceMs.push_back(ms(at - *end));
        break;
      }
    }
  }
  // Audio time counts from the opening of the capture, or from the helper's start if no opening
  // was seen. With 18 s of audio, 5.4 s of CPU time gives 0.3.
  const double audioSeconds =
      std::chrono::duration<double>(stopAt - (opened ? *opened : helper.startedAt())).count();
  figures.cpuPerAudioSecond = exit.cpuSeconds / audioSeconds;
  figures.peakRssMb = exit.peakRssKilobytes / 1024.0;
  if (!helper.stderrText().empty()) {
    std::fprintf(stderr, "%s wrote to stderr: %s\n", c.name.c_str(), helper.stderrText().c_str());
  }
  return figures;
}

void writeWave(const std::string& path, const Samples& samples) {
  std::ofstream file(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
  file.write("RIFF", 4);
  // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
  // the head of the data chunk make 36. One second of audio, 16000 samples, gives 32036.
  u32(36 + samples.size() * 2);
  file.write("WAVEfmt ", 8);
  // Format chunk of 16 bytes: PCM, one channel, 16000 samples and 32000 bytes a second, 2 bytes a
  // frame, 16 bits a sample.
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  file.write("data", 4);
  u32(samples.size() * 2);
  file.write(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// pocketsphinx_continuous on the same audio as one file: its words, CPU, RSS.
Figures runAnchor(const Case& c) {
  const MicrophoneFormat mono{16000, 1};
  Samples audio = roomTone(kLeadIn, mono);
  for (size_t i = 0; i < c.recordings.size(); ++i) {
    const Samples clip = readWave16kMono(c.recordings[i].path);
    const Samples gap = roomTone(i + 1 < c.recordings.size() ? kPause : kTail, mono);
    audio.insert(audio.end(), clip.begin(), clip.end());
    audio.insert(audio.end(), gap.begin(), gap.end());
  }
  // The process id keeps benches that run at the same time from writing to one file.
  const std::string path = "/tmp/tarnwick-bench-" + std::to_string(getpid()) + ".wav";
  writeWave(path, audio);
  ChildProcess anchor({"/usr/bin/pocketsphinx_continuous", "-infile", path, "-logfn", "/dev/null"},
                      std::map<std::string, std::string>{});
  const ChildExit exit = anchor.wait(120);
  // The tool opens the file by its path, so it is removed only after the wait.
  unlink(path.c_str());
  Figures figures;
  // Output lines are joined here, whereas runHelper keeps only the last result.
  for (const TimedLine& line : anchor.lines()) figures.text += line.text + " ";
  figures.wer = wordErrorRate(reference(c), figures.text);
  figures.cpuPerAudioSecond = exit.cpuSeconds / (audio.size() / 16000.0);
  figures.peakRssMb = exit.peakRssKilobytes / 1024.0;
  return figures;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  const auto recordings = librivoxRecordings();
  for (const Recording& recording : recordings) {
    // The label is the last four characters of the recording's name, which must have at least that
    // many.
    all.push_back({recording.name.substr(recording.name.size() - 4), {recording}, {16000, 1}});
  }
  all.push_back({"goforward", {goForwardRecording()}, {16000, 1}});
  // The same speech in another microphone format. Only the helper hears the difference, as
  // runAnchor reads 16 kHz mono for each case.
  all.push_back({"0880 48k/2", {librivoxRecording("0880")}, {48000, 2}});
  all.push_back({"3 joined",
                 {librivoxRecording("0880"), librivoxRecording("0930"), librivoxRecording("0890")},
                 {16000, 1}});
  all.push_back({"5 joined", recordings, {16000, 1}});
  return all;
}

const char* mark(bool met) { return met ? " " : "!"; }

}  // namespace
}  // namespace tarnwick::speech::e2e

int main(int argc, char** argv) {
  using namespace tarnwick::speech::e2e;
  bool verbose = false;
  std::string only;  // run only the cases whose name contains this
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-v") {
      verbose = true;
    } else {
      // The last argument other than "-v" wins; "joined", for example, selects both joined cases.
      only = argument;
    }
  }
  std::printf(
      "tarnwick-speech on a virtual microphone, beside pocketsphinx_continuous -infile\n"
      "WER with numbers in digits read as the words they stand for; case: results that\n"
      "changed the case of a word already shown\n"
      "targets: WER <= anchor, capture <= 150 ms, utterance <= 700 ms, stop->end < 300 ms,\n"
      "         case 0, CPU <= 0.35 s/s, RSS <= 1.2 x anchor ('!' marks a miss)\n\n");
  std::printf("%-11s %6s %6s  %8s  %12s  %9s %5s  %5s %5s  %6s %6s %5s\n", "case", "WER", "anchor",
              "capture", "utterance", "stop>end", "case", "CPU", "anchr", "RSS MB", "anchor",
              "ratio");
  std::printf("%-11s %6s %6s  %8s  %12s  %9s %5s  %5s %5s  %6s %6s %5s\n", "", "", "", "ms",
              "ms (max)", "ms", "flips", "s/s", "s/s", "", "", "");
  bool allMet = true;
  for (const Case& c : cases()) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    const Figures ours = runHelper(c);
    const Figures anchor = runAnchor(c);
    double worstUtterance = -1e9;
    for (double value : ours.utteranceMs) worstUtterance = std::max(worstUtterance, value);
    // The small margin keeps floating-point rounding from turning an equal error rate into a miss.
    const bool werMet = ours.wer <= anchor.wer + 1e-9;
    const bool captureMet = ours.captureOpenMs >= 0 && ours.captureOpenMs <= 150;
    // Without the count, a run with no utterance delays would leave the maximum at -1e9 and pass.
    const bool utteranceMet =
        ours.utteranceMs.size() == c.recordings.size() && worstUtterance <= 700;
    const bool stopMet = ours.stopToEndMs >= 0 && ours.stopToEndMs < 300;
    const bool flipsMet = ours.caseFlips == 0;
    const bool cpuMet = ours.cpuPerAudioSecond <= 0.35;
    // The guard avoids a division by zero when the anchor has no memory figure; the ratio is then
    // 0.
    const double ratio = anchor.peakRssMb > 0 ? ours.peakRssMb / anchor.peakRssMb : 0;
    const bool rssMet = ratio <= 1.2;
    allMet =
        allMet && werMet && captureMet && utteranceMet && stopMet && flipsMet && cpuMet && rssMet;
    std::printf(
        "%-11s %5.3f%s %6.3f  %7.0f%s  %11.0f%s  %8.0f%s %4d%s  %5.3f%s%5.3f  %6.1f %6.1f "
        "%4.2f%s\n",
        c.name.c_str(), ours.wer, mark(werMet), anchor.wer, ours.captureOpenMs, mark(captureMet),
        worstUtterance, mark(utteranceMet), ours.stopToEndMs, mark(stopMet), ours.caseFlips,
        mark(flipsMet), ours.cpuPerAudioSecond, mark(cpuMet), anchor.cpuPerAudioSecond,
        ours.peakRssMb, anchor.peakRssMb, ratio, mark(rssMet));
    if (verbose) {
      std::printf("    ours:   %s\n    anchor: %s\n    utterances ms:", ours.text.c_str(),
                  anchor.text.c_str());
      for (double value : ours.utteranceMs) std::printf(" %.0f", value);
      std::printf("\n");
    }
    // Each case plays its audio in real time, so the row is pushed out at once, even into a pipe.
    std::fflush(stdout);
  }
  std::printf("\n%s\n", allMet ? "all targets met" : "some targets missed ('!')");
  // Misses are reported in the text only; the exit status stays 0.
  return 0;
}
