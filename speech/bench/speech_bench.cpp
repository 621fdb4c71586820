// The dictation bench: plays each case of speech/bench/make-audio.sh live
// into a virtual microphone, as a host would dictate, first on every core of
// the machine, then with the helper pinned to two; and prints what a user
// feels (accuracy, how soon words show, how often they move on, the end
// after "stop") and what it costs (processor, memory), beside the same
// model's reading of the whole recording offline and PocketSphinx's.
//
// Usage: speech-bench [-v] [AUDIO_DIR [CASE]]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/hub_cache.h"
#include "e2e/virtual_microphone.h"
#include "e2e/word_error_rate.h"
#include "testing/child_process.h"

namespace tarnwick::speech::e2e {
namespace {

using nlohmann::json;
using testing::ChildExit;
using testing::ChildProcess;
using testing::TimedLine;

// Room tone played before the first clip, so that the speech does not begin at the very start of
// the sound.
constexpr double kLeadIn = 0.5;
// Room tone between two clips of one case, which sets them apart as separate utterances.
constexpr double kPause = 1.2;
// "stop" comes soon after the last word, before the pause would close it.
constexpr double kTail = 0.3;
// Mandarin's first syllable, where no aligner says where the first word ends.
constexpr double kFirstSyllable = 0.35;

// One row of cases.tsv. The clips are played in order as a single dictation and scored together
// against the one reference text.
struct Case {
  std::string name;
  std::string language;
  MicrophoneFormat format;
  std::string kind;  // speech, silence or noise
  std::string reference;
  std::vector<std::string> clips;
  // Matches by prefix, so zh-CN and zh-TW both count. The answer picks the error measure, the
  // offline model and whether PocketSphinx is used.
  bool chinese() const { return language.rfind("zh", 0) == 0; }
};

// Figures not measured (a case without speech has no error rate) stay NaN.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// What one live run of the helper gave. A figure that still holds NaN prints as "-" and is left
// out of the maxima in the summary.
struct Figures {
  double error = kNone;         // WER, or CER for Chinese
  double firstPartial = kNone;  // s after the first word ended
  double cadence = kNone;       // the longest wait between results while speaking, s
  double stopToFinal = kNone;   // s
  double behind = kNone;        // the longest wait after an utterance for its words, s
  double cores = kNone;         // processor time while speaking, per second
  double peakRssMb = kNone;
  int simplifiedOnly = 0;  // characters zh-TW should not have
  bool endedWithNoSpeech = false;
  // The text of the last result only. Each result is taken to carry the whole transcript so far,
  // so the texts are not joined.
  std::string text;
  std::string stderrText;
};

// Empty parts in the middle are kept, but an empty part at the end is not: "a||b" gives three
// parts and "a|b|" gives two. The empty reference of a case without speech therefore still holds
// its column.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

std::vector<Case> readCases(const std::string& folder) {
  std::vector<Case> cases;
  std::ifstream in(folder + "/cases.tsv");
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = split(line, '\t');
    // Seven columns are needed. As split() drops an empty last part, a seven-column row without
    // clips has only six here and is passed over too, which matters because runHelper() takes the
    // first clip without a check.
    if (f.size() < 7) continue;
    cases.push_back(Case{.name = f[0],
                         .language = f[1],
                         .format = {std::stoi(f[2]), std::stoi(f[3])},
                         .kind = f[4],
                         .reference = f[5],
                         .clips = split(f[6], '|')});
  }
  return cases;
}

// The characters of UTF-8 text that count for the character error rate:
// no spaces or punctuation.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length of the sequence: 0xE4 shifted right by four is 14, so a
    // character that begins with it takes three bytes. Every other lead falls to four, and
    // substr() cuts short what would run past the end.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
    const std::string c = text.substr(at, length);
    at += length;
    // Drops ASCII spaces and punctuation, so only letters and digits are left of the single-byte
    // characters.
    if (length == 1 && !std::isalnum(lead)) continue;
    // CJK punctuation and full-width forms.
    if (length == 3 && (c.compare(0, 2, "\xE3\x80") == 0 || c.compare(0, 2, "\xEF\xBC") == 0))
      continue;
    // ASCII letters are lowered so that case makes no error; longer characters are kept byte for
    // byte.
    out.push_back(length == 1 ? std::string(1, static_cast<char>(std::tolower(lead))) : c);
  }
  return out;
}

double characterErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = characters(reference);
  const auto hyp = characters(hypothesis);
  // With nothing to divide by, each character heard counts as one whole error, and an empty text
  // for an empty reference gives 0.
  if (ref.empty()) return static_cast<double>(hyp.size());
  return double(editDistance(ref, hyp)) / double(ref.size());
}

// Chinese is written without spaces between words, so it is scored by character and the other
// languages by word.
double errorOf(const Case& c, const std::string& text) {
  return c.chinese() ? characterErrorRate(c.reference, text) : wordErrorRate(c.reference, text);
}

// The standard output of a command, run without a shell.
std::string outputOf(const std::vector<std::string>& command, const std::string& input = "") {
  ChildProcess child(command, std::map<std::string, std::string>{});
  if (!input.empty()) child.send(input);
  // Closing the input lets a command that reads to the end of its input, as opencc does here,
  // finish and write its result.
  child.closeStdin();
  child.wait(300);
  return child.stdoutText();
}

// Simplified-only characters in `text`: those Taiwan's forms would change.
int simplifiedOnly(const std::string& text) {
  // s2twp also swaps whole phrases for the ones used in Taiwan, so the converted text can differ
  // in length from the one given.
  std::string taiwan = outputOf({"/usr/bin/opencc", "-c", "s2twp.json"}, text);
  if (!taiwan.empty() && taiwan.back() == '\n') taiwan.pop_back();
  const auto a = characters(text);
  const auto b = characters(taiwan);
  int count = 0;
  // Compares position by position over the shorter text; the difference in length is added
  // afterwards. Texts of 5 and 6 characters with one mismatch in the first five give 1 + 1 = 2.
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
  return count + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

// Where PocketSphinx's alignment puts the end of a clip's first word, s.
double firstWordEnd(const Case& c) {
  // A negative answer means that the moment is not known; runHelper() then uses kFirstSyllable.
  if (c.chinese()) return -1;
  const std::string out = outputOf({"/usr/bin/pocketsphinx_continuous", "-infile", c.clips.front(),
                                    "-time", "yes", "-logfn", "/dev/null"});
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string word;
    double start = 0, end = 0;
    // A line counts only when a word and two times can be read from it, which passes over the
    // plain transcript. Marks such as "<s>" or "[NOISE]" are no words: after "<s> 0.10 0.40", the
    // line "go 0.41 0.63" gives 0.63.
    if (fields >> word >> start >> end && word[0] != '<' && word[0] != '[') return end;
  }
  return -1;
}

// The moment of clip `index`'s first sample, from when its last one was played.
Clock::time_point clipStart(const VirtualMicrophone& microphone, size_t index, const Samples& clip,
                            MicrophoneFormat format) {
  // The samples of all channels lie in one sequence, so 96000 samples in two channels at 48000 per
  // second last 1 s.
  const double seconds = double(clip.size()) / format.channels / format.rate;
  // The clip's end must already be known, as the optional is read without a check. runHelper()
  // calls this only after waitUntilPlayed().
  return *microphone.clipEnd(index) -
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

double cpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The second field is the command name in parentheses, which may itself hold spaces or a ")".
  // Only what follows the last ")" can be split at spaces.
  const size_t close = text.rfind(')');
  // A process that is gone has no stat file, so the text is empty and the answer is 0.
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double user = 0, system = 0;
  // Counting starts at 3 because the first field after the name is the third of the line. Fields
  // 14 and 15 are user and system time in clock ticks: 150 + 50 ticks at 100 per second are 2 s.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::stod(field);
    if (i == 15) {
      system = std::stod(field);
      break;
    }
  }
  return (user + system) / double(sysconf(_SC_CLK_TCK));
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Plays the case in real time, then works out all the waits from the times at which the lines came
// and the clips ended. `firstWord` is in seconds from the start of the first clip, or negative
// when unknown.
Figures runHelper(const Case& c, bool pinned, double firstWord) {
  Figures figures;
  VirtualMicrophone microphone(VirtualMicrophone::Options{.format = c.format});
  if (!microphone.ready()) {
    std::fprintf(stderr, "the sound server did not start:\n%s\n", microphone.daemonLog().c_str());
    return figures;
  }
  std::vector<std::string> command;
  // taskset replaces itself with the helper and keeps the process id, so helper.pid() and the peak
  // memory are the helper's own in both kinds of run.
  if (pinned) command = {"/usr/bin/taskset", "-c", "0,1"};
  command.push_back(TARNWICK_SPEECH_PATH);
  command.push_back(c.language);
  ChildProcess helper(command, {{"PULSE_SERVER", microphone.serverAddress()},
                                {"HOME", microphone.clientHome()},
                                {"LANG", "C.UTF-8"},
                                {"HF_HUB_CACHE", userHubCache().string()}});
  // Sound played before anyone records is lost, so playing waits for the helper to open the
  // microphone. After 10 s it goes on regardless, and a helper that never records shows up in the
  // figures.
  while (!microphone.firstCaptureOpenedAt() && helper.secondsSinceStart() < 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  microphone.play(roomTone(kLeadIn, c.format));
  std::vector<size_t> indexes;
  std::vector<Samples> clips;
  for (size_t i = 0; i < c.clips.size(); ++i) {
    clips.push_back(readWave(c.clips[i], c.format));
    // Room tone is played through the same call, so the index of each clip has to be kept to ask
    // for its end later.
    indexes.push_back(microphone.play(clips.back()));
    microphone.play(roomTone(i + 1 < c.clips.size() ? kPause : kTail, c.format));
  }
  // Processor time while speaking: from the first clip's start to "stop".
  while (!microphone.clipEnd(indexes.front()) && helper.secondsSinceStart() < 120) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double cpuFrom = cpuSecondsOf(helper.pid());
  const Clock::time_point cpuFromAt = Clock::now();
  microphone.waitUntilPlayed(300);
  // Read before "stop" is sent, so the work of finishing the transcript is not counted as cost
  // while speaking.
  const double cpuTo = cpuSecondsOf(helper.pid());
  // Taken just before "stop" is written; the final result and the end of the last clip's settling
  // time are both measured against it.
  const Clock::time_point stopAt = Clock::now();
  helper.sendLine("stop");
  helper.waitForLine("\"end\"", 10);
  const ChildExit exit = helper.wait(10);
  // Processor seconds per second of the clock: 3 s of work within 2 s is 1.5 cores.
  figures.cores = (cpuTo - cpuFrom) / seconds(stopAt - cpuFromAt);
  figures.peakRssMb = exit.peakRssKilobytes / 1024.0;
  figures.stderrText = helper.stderrText();

  std::vector<std::pair<Clock::time_point, std::string>> results;
  for (const TimedLine& line : helper.lines()) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which the
    // next check passes over.
    const json event = json::parse(line.text, nullptr, false);
    if (!event.is_object()) continue;
    const std::string type = event.value("type", "");
    if (type == "result") results.emplace_back(line.at, event.value("text", ""));
    if (type == "error") figures.endedWithNoSpeech = event.value("error", "") == "no-speech";
    // The time of "end" stands in for the final result when no result follows "stop"; the loop
    // below replaces it when one does.
    if (type == "end" && std::isnan(figures.stopToFinal))
      figures.stopToFinal = seconds(line.at - stopAt);
  }
  for (const auto& [at, text] : results) {
    // Results are in the order they came, so the first one at or after "stop" is the one the user
    // waits for.
    if (at >= stopAt) {
      figures.stopToFinal = seconds(at - stopAt);
      break;
    }
  }
  if (!results.empty()) figures.text = results.back().second;
  // Silence and noise need only the text, the no-speech answer and the cost, all set by now. The
  // speech figures stay NaN.
  if (c.kind != "speech") return figures;
  figures.error = errorOf(c, figures.text);
  if (c.language == "zh-TW") figures.simplifiedOnly = simplifiedOnly(figures.text);

  const Clock::time_point firstStart =
      clipStart(microphone, indexes.front(), clips.front(), c.format);
  const double firstWordEnds = firstWord >= 0 ? firstWord : kFirstSyllable;
  if (!results.empty()) {
    // With the clip starting at 10.0, its first word ending 0.4 later and the first result at
    // 10.9, this is 0.5. It is negative when a result comes before the word has ended.
    figures.firstPartial = seconds(results.front().first - firstStart) - firstWordEnds;
  }
  // While each clip plays: the longest wait between one result and the next
  // (or from the first word's end to the first result).
  figures.cadence = 0;
  // Starts far below zero because words may settle before their clip ends, and a start at 0 would
  // hide that.
  figures.behind = -1e9;
  for (size_t i = 0; i < indexes.size(); ++i) {
    // The word end found in the first clip is applied to each clip of the case.
    const Clock::time_point from =
        clipStart(microphone, indexes[i], clips[i], c.format) +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(firstWordEnds));
    const Clock::time_point to = *microphone.clipEnd(indexes[i]);
    Clock::time_point last = from;
    for (const auto& [at, text] : results) {
      if (at <= from) continue;
      if (at > to) break;
      // With the first word ending at 2.0, the clip at 5.0 and results at 2.6, 3.9 and 5.4, the
      // waits are 0.6 and 1.3. The result at 5.4 ends the loop.
      figures.cadence = std::max(figures.cadence, seconds(at - last));
      last = at;
    }
    // The stretch from the last result to the clip's end counts as well, 1.1 in that example, so a
    // helper that falls silent midway is noticed.
    figures.cadence = std::max(figures.cadence, seconds(to - last));
    // How long after the clip's end its words settled: the transcript as it
    // stood before the next clip began (or "stop"), and the first result so.
    const Clock::time_point settledBy =
        i + 1 < indexes.size() ? clipStart(microphone, indexes[i + 1], clips[i + 1], c.format)
                               : stopAt;
    std::string settled;
    for (const auto& [at, text] : results) {
      // Keeps overwriting, so the last result up to `settledBy` remains.
      if (at <= settledBy) settled = text;
    }
    for (const auto& [at, text] : results) {
      // Looks for the first result with the settled text, as later ones may only repeat it. If the
      // clip ends at 5.0 and the same text came at 5.3 and 5.9, the wait is 0.3.
      if (text == settled) {
        figures.behind = std::max(figures.behind, seconds(at - to));
        break;
      }
    }
  }
  return figures;
}

// The model the helper picks for a case, and how it reads the whole
// recording offline: its error and its load time.
struct Offline {
  double error = kNone;
  double loadSeconds = kNone;
  std::string text;
};

// Runs the offline program once over all clips of the case and reads its figures from the lines it
// prints.
Offline runOffline(const Case& c) {
  Offline offline;
  if (c.kind != "speech") return offline;
  const std::string repository =
      c.chinese() ? "onnx-community/whisper-base" : "onnx-community/moonshine-base-ONNX";
  std::vector<std::string> command = {TARNWICK_SPEECH_OFFLINE, repository,
                                      c.chinese() ? "zh" : "en"};
  command.insert(command.end(), c.clips.begin(), c.clips.end());
  std::istringstream lines(outputOf(command));
  for (std::string line; std::getline(lines, line);) {
    // A line such as "load 0.82" gives the load time; without one it stays NaN.
    if (line.rfind("load ", 0) == 0) {
      offline.loadSeconds = std::stod(line.substr(5));
    } else if (const size_t at = line.find("results: "); at != std::string::npos) {
      // "results: " is nine characters long and may stand anywhere in the line. The clips' texts
      // are joined in order with a space, to be scored against the whole reference.
      offline.text += line.substr(at + 9) + " ";
    }
  }
  offline.error = errorOf(c, offline.text);
  return offline;
}

// pocketsphinx_continuous on the case's audio as one file.
double runPocketSphinx(const Case& c) {
  if (c.kind != "speech" || c.chinese()) return kNone;
  std::vector<std::string> command = {"/usr/bin/sox"};
  for (const std::string& clip : c.clips) command.push_back(clip);
  // The process id in the name keeps two benches running at once from writing to the same file.
  const std::string joined = "/tmp/tarnwick-bench-" + std::to_string(getpid()) + ".wav";
  command.push_back(joined);
  // sox joins its input files in the order given and writes them to the last name.
  outputOf(command);
  const std::string text =
      outputOf({"/usr/bin/pocketsphinx_continuous", "-infile", joined, "-logfn", "/dev/null"});
  unlink(joined.c_str());
  return wordErrorRate(c.reference, text);
}

// A negative wait prints as "<0": the words were there before the moment it is measured from.
std::string figure(double value, const char* format = "%.2f") {
  if (std::isnan(value)) return "-";
  if (value < 0) return "<0";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

struct Row {
  Case c;
  Figures wide, pinned;
  Offline offline;
  double pocketSphinx = kNone;
};

}  // namespace
}  // namespace tarnwick::speech::e2e

int main(int argc, char** argv) {
  using namespace tarnwick::speech::e2e;
  bool verbose = false;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "-v") {
      verbose = true;
    } else {
      positional.push_back(argv[i]);
    }
  }
  const std::string folder = positional.empty() ? "build/speech-bench-audio" : positional[0];
  // Any part of a case's name will do, and every case that contains it is run.
  const std::string only = positional.size() > 1 ? positional[1] : "";
  const std::vector<Case> cases = readCases(folder);
  if (cases.empty()) {
    std::fprintf(stderr,
                 "speech-bench: no cases in %s/cases.tsv (run speech/bench/make-audio.sh)\n",
                 folder.c_str());
    return 1;
  }
  cpu_set_t set;
  // Cleared first, so the set holds no stray bits should the call fail. The count printed is of
  // the cores this process may run on.
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::printf(
      "tarnwick-speech dictated live through a virtual microphone, on %d cores and pinned to 2\n"
      "err: WER (CER for zh) of the last result; offline: the same model on the whole recording;\n"
      "PS: pocketsphinx_continuous; first: first result after the first word ended, s; gap: the\n"
      "longest wait between results while speaking, s; behind: an utterance's words settled after\n"
      "its end, s (max); final: stop to the final result, s; CPU: cores while speaking; RSS: "
      "MB\n\n",
      CPU_COUNT(&set));
  std::printf("%-17s %6s %7s %6s | %5s %5s %6s %5s %4s %5s | %5s %5s %6s %5s %4s %5s\n", "", "err",
              "offline", "PS", "first", "gap", "behind", "final", "CPU", "RSS", "first", "gap",
              "behind", "final", "CPU", "RSS");
  std::printf("%-17s %6s %7s %6s | %34s | %34s\n", "case", "", "", "", "all cores",
              "pinned to 2 cores");
  std::vector<Row> rows;
  for (const Case& c : cases) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    Row row;
    row.c = c;
    // Found once per case, so that the wide and the pinned run are measured from the same moment.
    const double firstWord = firstWordEnd(c);
    row.wide = runHelper(c, false, firstWord);
    row.pinned = runHelper(c, true, firstWord);
    row.offline = runOffline(c);
    row.pocketSphinx = runPocketSphinx(c);
    const Figures& w = row.wide;
    const Figures& p = row.pinned;
    std::printf("%-17s %6s %7s %6s | %5s %5s %6s %5s %4s %5s | %5s %5s %6s %5s %4s %5s\n",
                c.name.c_str(), figure(w.error, "%.3f").c_str(),
                figure(row.offline.error, "%.3f").c_str(), figure(row.pocketSphinx, "%.3f").c_str(),
                figure(w.firstPartial).c_str(), figure(w.cadence).c_str(), figure(w.behind).c_str(),
                figure(w.stopToFinal).c_str(), figure(w.cores, "%.2f").c_str(),
                figure(w.peakRssMb, "%.0f").c_str(), figure(p.firstPartial).c_str(),
                figure(p.cadence).c_str(), figure(p.behind).c_str(), figure(p.stopToFinal).c_str(),
                figure(p.cores, "%.2f").c_str(), figure(p.peakRssMb, "%.0f").c_str());
    if (c.kind != "speech") {
      std::printf("    %s: result text \"%s\" / \"%s\", no-speech %s / %s\n", c.kind.c_str(),
                  w.text.c_str(), p.text.c_str(), w.endedWithNoSpeech ? "yes" : "no",
                  p.endedWithNoSpeech ? "yes" : "no");
    }
    if (c.language == "zh-TW") {
      std::printf("    simplified-only characters in zh-TW: %d / %d\n", w.simplifiedOnly,
                  p.simplifiedOnly);
    }
    if (verbose) {
      std::printf("    live:    %s\n    pinned:  %s\n    offline: %s\n", w.text.c_str(),
                  p.text.c_str(), row.offline.text.c_str());
    }
    for (const Figures* f : {&w, &p}) {
      if (!f->stderrText.empty()) std::printf("    stderr: %s", f->stderrText.c_str());
    }
    // Cases play in real time, so each row is shown as soon as it is done even when the output
    // goes to a file.
    std::fflush(stdout);
    rows.push_back(row);
  }

  // The targets: accuracy per language, timing and cost per language too
  // (English and Mandarin run different models), the rest over all cases.
  struct Group {
    // The values that can be negative start at -1e9 so that the first one measured always replaces
    // them.
    double errorSum = 0, worstRatio = 0, worstLive = -1e9;
    int cases = 0, simplified = 0;
    double first = -1e9, gap = 0, finalWide = 0, finalPinned = 0, cores = 0, behind = -1e9;
  };
  std::map<std::string, Group> groups;  // "English", "Mandarin"
  double rss = 0, load = 0;
  bool silent = true;
  // Leaves the maximum as it was for a figure that was not measured.
  const auto larger = [](double& into, double value) {
    if (!std::isnan(value)) into = std::max(into, value);
  };
  for (const Row& row : rows) {
    for (const Figures* f : {&row.wide, &row.pinned}) larger(rss, f->peakRssMb);
    larger(load, row.offline.loadSeconds);
    if (row.c.kind != "speech") {
      // Holds only if both runs of every silence or noise case gave no text and reported
      // no-speech.
      silent = silent && row.wide.text.empty() && row.pinned.text.empty() &&
               row.wide.endedWithNoSpeech && row.pinned.endedWithNoSpeech;
      continue;
    }
    // The group is made on first use, so a language without a speech case in this run prints no
    // targets.
    Group& g = groups[row.c.chinese() ? "Mandarin" : "English"];
    for (const Figures* f : {&row.wide, &row.pinned}) {
      larger(g.first, f->firstPartial);
      larger(g.gap, f->cadence);
      larger(g.cores, f->cores);
      larger(g.behind, f->behind);
    }
    // Kept apart because the two runs have different targets, 1.0 s on all cores and 2.0 s on two.
    larger(g.finalWide, row.wide.stopToFinal);
    larger(g.finalPinned, row.pinned.stopToFinal);
    g.simplified += row.wide.simplifiedOnly + row.pinned.simplifiedOnly;
    if (row.c.chinese() && row.c.language != "zh-CN") continue;  // zh-TW: the same audio
    // Accuracy is judged on the run with all cores. If that run was not measured, its NaN carries
    // into the mean, which then misses its target.
    g.errorSum += row.wide.error;
    ++g.cases;
    // The comparison is false for NaN as well as for 0, so there is never a division by either. An
    // error of 0.05 against 0.20 gives 0.25, within 0.34.
    if (row.pocketSphinx > 0) larger(g.worstRatio, row.wide.error / row.pocketSphinx);
    // Allows the live reading 15 % more error than the offline one: 0.09 live and 0.08 offline
    // give 0.09 - 0.092 = -0.002, which meets the target.
    larger(g.worstLive, row.wide.error - 1.15 * row.offline.error);
  }
  const auto line = [](const std::string& what, const std::string& value, const char* target,
                       bool met) {
    std::printf("  %-50s %8s  %-10s %s\n", what.c_str(), value.c_str(), target,
                met ? "met" : "MISSED");
  };
  std::printf("\ntargets\n");
  for (const auto& [name, g] : groups) {
    // If only zh-TW was run, no error was summed; the mean is then NaN, prints as "-" and counts
    // as missed.
    const double mean = g.cases ? g.errorSum / g.cases : kNone;
    if (name == "English") {
      line("English mean WER", figure(mean, "%.3f"), "<= 0.10", mean <= 0.10);
      line("English worst case WER / PocketSphinx's", figure(g.worstRatio), "<= 0.34",
           g.worstRatio <= 0.34);
      // The target compares with 1e-9 instead of 0, so that rounding in the product does not turn
      // an exact tie into a miss.
      line("English worst live WER - 1.15 x offline WER", figure(g.worstLive, "%.3f"), "<= 0",
           g.worstLive <= 1e-9);
    } else {
      line("Mandarin (zh-CN) CER", figure(mean, "%.3f"), "<= 0.20", mean <= 0.20);
      line("Mandarin simplified-only characters in zh-TW", std::to_string(g.simplified), "0",
           g.simplified == 0);
    }
    line(name + ": first result after the first word, s", figure(g.first), "<= 1.0",
         g.first <= 1.0);
    line(name + ": longest wait between results, s", figure(g.gap), "<= 1.0", g.gap <= 1.0);
    line(name + ": stop to final, all cores, s", figure(g.finalWide), "<= 1.0", g.finalWide <= 1.0);
    line(name + ": stop to final, pinned to 2 cores, s", figure(g.finalPinned), "<= 2.0",
         g.finalPinned <= 2.0);
    // Shown for information only, with no limit to meet.
    line(name + ": an utterance's words after its end, s", figure(g.behind), "a figure", true);
    line(name + ": cores while speaking", figure(g.cores), "<= 1.5", g.cores <= 1.5);
  }
  line("peak RSS, MB (max)", figure(rss, "%.0f"), "<= 600", rss <= 600);
  line("model load, offline, s (max)", figure(load), "<= 1.5", load <= 1.5);
  line("silence and noise: no result text, no-speech", silent ? "yes" : "no", "yes", silent);
  // Missed targets do not change the exit status; they are seen only in the table.
  return 0;
}
