// The OCR soak: hundreds of back-to-back runs of tarnwick-ocr-scripted and
// of the real tarnwick-ocr, on good input and with faults injected, each
// checked for its exact output and exit status. Prints one table row per
// mode (the header is tools/soak.sh's): runs, faults injected, crashes,
// hangs, partial lines, wrong answers and leaks (descriptors of this
// process, processes left behind, a child's peak RSS growing across runs of
// the same case), then the peak RSS of the largest accepted inputs.
//   usage: ocr_soak SCRIPTED REAL SAMPLES_DIR RUNS
#include <leptonica/allheaders.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ocr_run.h"
#include "testing/child_process.h"
#include "testing/encoded_image.h"

namespace tarnwick::ocr {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildOptions;
using testing::ChildResult;
using testing::HostConditions;
using testing::jpegOf;
using testing::pngOf;

// Unit for the padding chunks in `runOnce` and for the sizes of the memory-limited case.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// One kind of run: what is given, and how it must end. An empty
// `expectedOutput` with `outputFromFirstRun` means the first run's answer is
// the reference that every later run must repeat.
struct Case {
  std::string name;
  std::string executable;
  std::vector<std::string> arguments;
  std::string scenario;  // path of the scenario file, or empty
  std::string input;     // standard input, then `zeroPadding` zero bytes
  // Kept as a count, not as bytes in `input`, so a case of hundreds of megabytes stays small;
  // `runOnce` produces the zeros while sending.
  std::size_t zeroPadding = 0;
  HostConditions conditions;
  std::string expectedOutput;
  std::string expectedError;
  int expectedStatus = 0;
  // Cleared by `check` when it stores the reference, so from then on the case is compared like one
  // with a fixed answer.
  bool outputFromFirstRun = false;
  // Waives both the whole-line test and the exact comparison for standard output. What remains is
  // that no newline may arrive; standard error and the status are still compared in full.
  bool outputMayBeCut = false;  // standard output fails on purpose
  // Only feeds the faults column; it has no influence on how a run is judged.
  bool fault = false;
};

// Counters of one mode. A hang or a crash ends the check of its run, but one run can count as both
// partial and wrong, and leaks come on top, so the columns need not add up to the number of bad
// runs.
struct Tally {
  int runs = 0, faults = 0, crashes = 0, hangs = 0, partial = 0, wrong = 0, leaks = 0;
  long peakRssKb = 0;
};

// The iterator holds a descriptor of its own on the directory, which is counted too. It is there
// in each call, so only the difference between two calls has a meaning.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Orphans of a run are re-parented to this process (a subreaper); any child
// still here after the harness reaped its own was left behind.
int reapLeftovers() {
  // WNOHANG keeps the soak from blocking here: waitpid gives 0 when children exist but none has
  // ended, and -1 when there are none, and both stop the loop.
  int found = 0;
  while (::waitpid(-1, nullptr, WNOHANG) > 0) ++found;
  return found;
}

// The first newline must also be the last character: "a\n" passes, while "a" and "a\nb\n" fail.
// Empty text needs its own test, because `size() - 1` would wrap around to `npos`, the very value
// `find` returns.
bool isOneWholeLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// Starts a new process for the run, feeds it and collects its end. By the time this returns the
// child has been reaped, which `reapLeftovers` relies on: it waits for any child and would
// otherwise count this one as an orphan.
ChildResult runOnce(const Case& c) {
  ChildOptions options;
  options.arguments = c.arguments;
  if (!c.scenario.empty()) options.environment = {"TARNWICK_OCR_SCENARIO=" + c.scenario};
  testing::ChildProcess child(c.executable, options, c.conditions);
  child.writeInput(c.input);
  const std::string zeros(kMiB, '\0');
  // One block of zeros is sent again and again, the last time cut to what remains: 200 MiB takes
  // 200 rounds. `sent` advances even if the child has stopped reading, so the loop ends in that
  // case too.
  for (std::size_t sent = 0; sent < c.zeroPadding;) {
    const std::size_t count = std::min(zeros.size(), c.zeroPadding - sent);
    child.writeInput(std::string_view(zeros).substr(0, count));
    sent += count;
  }
  return child.finish();
}

// Soaks one list of cases and keeps the tally that becomes one table row. `soak` is the driver:
// each run goes through `runOnce`, then `check`, then the leak tests, so a run that failed its
// check is still searched for leaks.
class Mode {
 public:
  explicit Mode(std::string name) : name_(std::move(name)) {}

  // Runs the cases round-robin, `runs` runs in all, and prints the row.
  void soak(std::vector<Case> cases, int runs) {
    const int descriptorsBefore = openDescriptors();
    std::map<std::size_t, long> firstPeak;
    for (int i = 0; i < runs; ++i) {
      // With 12 cases and 300 runs, each case gets 25 runs, spread over the whole soak. `cases`
      // must not be empty, as its size is the divisor.
      const std::size_t index = static_cast<std::size_t>(i) % cases.size();
      // A reference, not a copy: `check` writes the first run's answer into the case, and later
      // rounds have to find it there.
      Case& c = cases[index];
      const ChildResult result = runOnce(c);
      check(c, result);
      tally_.leaks += reapLeftovers();
      // A fresh process given the same input peaks at the same size; growth
      // across runs would be state kept somewhere between them.
      auto [first, inserted] = firstPeak.emplace(index, result.peakRssKb);
      // The first peak stays the baseline, so slow growth adds up until it is seen. The allowance
      // is a tenth plus 4096 KB for ordinary variation: a first peak of 50000 KB tolerates up to
      // 59096 KB.
      if (!inserted && result.peakRssKb > first->second + first->second / 10 + 4096) {
        ++tally_.leaks;
        report(c, "peak RSS grew from " + std::to_string(first->second) + " KB to " +
                      std::to_string(result.peakRssKb) + " KB");
      }
    }
    // Compared once after all runs, so any number of lost descriptors adds a single leak; the
    // message gives both counts.
    if (openDescriptors() != descriptorsBefore) {
      ++tally_.leaks;
      std::fprintf(stderr, "%s: open descriptors went from %d to %d\n", name_.c_str(),
                   descriptorsBefore, openDescriptors());
    }
    // The widths have to match the header printed elsewhere. The peak is converted from KB to MiB.
    std::printf("%-32s %6d %7d %8d %6d %8d %6d %6d %9.1f\n", name_.c_str(), tally_.runs,
                tally_.faults, tally_.crashes, tally_.hangs, tally_.partial, tally_.wrong,
                tally_.leaks, static_cast<double>(tally_.peakRssKb) / 1024.0);
    // Without the flush, a row going to a pipe or a file could stay in the buffer until the
    // program ends, and a long soak would show no progress.
    std::fflush(stdout);
  }

  const Tally& tally() const { return tally_; }

 private:
  void report(const Case& c, const std::string& what) {
    std::fprintf(stderr, "%s / %s: %s\n", name_.c_str(), c.name.c_str(), what.c_str());
  }

  // Sorts one run into the tally, from the bluntest failure to the finest. It takes the case by
  // non-const reference because the first run may supply the expected output.
  void check(Case& c, const ChildResult& result) {
    ++tally_.runs;
    if (c.fault) ++tally_.faults;
    tally_.peakRssKb = std::max(tally_.peakRssKb, result.peakRssKb);
    // Tested before the signal: a child that was killed for its timeout also ended by a signal and
    // would otherwise count as a crash.
    if (result.timedOut) {
      ++tally_.hangs;
      report(c, "did not end in time");
      return;
    }
    // 0 and 1 are the two statuses the helper may end with. Anything else counts as a crash,
    // including the 127 a child exits with when the executable could not be started.
    if (result.signal != 0 || (result.exitStatus != 0 && result.exitStatus != 1)) {
      ++tally_.crashes;
      report(c, "ended with signal " + std::to_string(result.signal) + ", status " +
                    std::to_string(result.exitStatus) + ": " + result.standardError);
      return;
    }
    const bool outputPartial = !result.standardOutput.empty() &&
                               !isOneWholeLine(result.standardOutput) && !c.outputMayBeCut;
    const bool errorPartial =
        !result.standardError.empty() && !isOneWholeLine(result.standardError);
    if (outputPartial || errorPartial) {
      ++tally_.partial;
      report(c, "a partial line");
    }
    // Must come before the comparison, so that the first run is measured against its own output.
    // Its standard error and status are still held to the case's values.
    if (c.outputFromFirstRun) {
      c.expectedOutput = result.standardOutput;
      c.outputFromFirstRun = false;
      if (!c.expectedOutput.starts_with("[{")) report(c, "no hits: " + c.expectedOutput);
    }
    // The answers expected here end in a newline, so an output cut on purpose must not contain
    // one.
    const bool outputRight = c.outputMayBeCut
                                 ? result.standardOutput.find('\n') == std::string::npos
                                 : result.standardOutput == c.expectedOutput;
    if (!outputRight || result.standardError != c.expectedError ||
        result.exitStatus != c.expectedStatus) {
      ++tally_.wrong;
      // Standard output is shortened to 200 characters so that a long answer does not flood the
      // log.
      report(c, "status " + std::to_string(result.exitStatus) + ", stdout '" +
                    result.standardOutput.substr(0, 200) + "', stderr '" + result.standardError +
                    "'");
    }
  }

  std::string name_;
  Tally tally_;
};

std::string readFile(const std::string& path) { return testing::readWholeFile(path); }

void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// A white 8-bit image with `sample` pasted into its top-left corner.
std::string whiteImageWith(const std::string& sample, int width, int height) {
  PIX* canvas = pixCreate(width, height, 8);
  // 255 is white at 8 bits per pixel.
  pixSetAllArbitrary(canvas, 255);
  PIX* text = pixRead(sample.c_str());
  // The raster operation works between images of the same depth, so the sample is brought to the
  // canvas's 8 bits first.
  PIX* grey = pixConvertTo8(text, 0);
  pixRasterop(canvas, 0, 0, pixGetWidth(grey), pixGetHeight(grey), PIX_SRC, grey, 0, 0);
  std::string bytes = pngOf(canvas);
  pixDestroy(&grey);
  pixDestroy(&text);
  pixDestroy(&canvas);
  return bytes;
}

// Builds the case lists for `main`. Scenario files and generated images go into `dir`, and the
// cases hold only their paths, so the directory has to stay until the last run is over.
struct Soak {
  std::string scripted, real, samples, dir;
  int runs = 300;

  // `name` becomes the file name and must be unique across all modes: their cases are all built
  // before the first run, so a second use would overwrite the scenario of an earlier case.
  std::string scenario(const std::string& name, const json& document) const {
    const std::string path = dir + "/" + name + ".json";
    writeFile(path, document.dump());
    return path;
  }

  Case scriptedCase(std::string name, std::vector<std::string> arguments, std::string scenarioPath,
                    std::string input = {}) const {
    Case c;
    c.name = std::move(name);
    c.executable = scripted;
    c.arguments = std::move(arguments);
    c.scenario = std::move(scenarioPath);
    c.input = std::move(input);
    // Setting the host's timeout makes a hang during `finish` come back as `timedOut`, to be
    // tallied here, and not as a test failure recorded by the harness.
    c.conditions.timeout = std::chrono::seconds(20);
    return c;
  }

  Case realCase(std::string name, std::vector<std::string> arguments,
                std::string input = {}) const {
    Case c;
    c.name = std::move(name);
    c.executable = real;
    c.arguments = std::move(arguments);
    c.input = std::move(input);
    c.conditions.timeout = std::chrono::seconds(120);
    return c;
  }

  // Adds the newline because `check` compares the output byte for byte.
  static Case answers(Case c, std::string output) {
    c.expectedOutput = std::move(output) + "\n";
    return c;
  }

  // An empty `line` means the helper must fail silently. `expectedOutput` is left empty, so a
  // failing run that prints an answer as well is counted as wrong.
  static Case fails(Case c, std::string line, bool fault = true) {
    c.expectedError = line.empty() ? "" : line + "\n";
    c.expectedStatus = 1;
    c.fault = fault;
    return c;
  }

  std::vector<Case> scriptedAnswers() const {
    const std::string sample = samples + "/english.png";
    // On the 800 x 500 sample this box is 400 x 25 pixels. Its centre is at x = 200 + 200 = 400
    // and, measured from the top, y = 225 + 12.5 = 237.5, which gives the 238 below. The text is
    // expected without its outer white space, and 0.935 as 0.94.
    const json total = {
        {"box", {0.25, 0.5, 0.5, 0.05}},
        {"candidates", json::array({{{"string", "  Total \n"}, {"confidence", 0.935}}})}};
    const std::string oneLine = scenario("one-line", {{"results", json::array({total})}});
    // A null result list has to give the same `[]` as empty input, not an error.
    const std::string none = scenario("no-results", {{"results", nullptr}});
    // The sample is 800 x 500 pixels.
    const std::string answer =
        R"([{"text":"Total","x":400,"y":238,"w":400,"h":25,"confidence":0.94}])";
    return {
        answers(scriptedCase("png path", {sample}, oneLine), answer),
        answers(scriptedCase("png on standard input", {}, oneLine, readFile(sample)), answer),
        answers(scriptedCase("jpeg after -", {"-"}, oneLine, jpegOf(sample, 85)), answer),
        answers(scriptedCase("empty input", {}, oneLine), "[]"),
        answers(scriptedCase("no results", {sample}, none), "[]"),
    };
  }

  std::vector<Case> scriptedFaults() const {
    const std::string sample = samples + "/english.png";
    const std::string png = readFile(sample);
    const json hit = {{"box", {0, 0, 1, 1}},
                      {"candidates", json::array({{{"string", "x"}, {"confidence", 0.5}}})}};
    // Each scenario keeps a valid hit beside the fault. If the fault were ignored, the hit would
    // be printed and the run counted as wrong.
    auto with = [&](const std::string& name, json extra) {
      json document = {{"results", json::array({hit})}};
      document.update(extra);
      return scenario(name, document);
    };
    const std::string performError = with("perform-error", {{"performError", "engine stopped"}});
    const std::string requestError = with("request-error", {{"requestError", "no model"}});
    const std::string outOfMemory = with("out-of-memory", {{"performRunsOutOfMemory", true}});
    json infinite = {{"results", json::array({hit, hit})}};
    // 1e39 is an ordinary double but lies above the largest float, about 3.4e38, so it turns
    // infinite as a single-precision confidence. The first hit stays valid, which shows that no
    // part of the answer is printed before the failure.
    infinite["results"][1]["candidates"][0]["confidence"] = 1e39;
    const std::string infinity = scenario("infinite", infinite);
    const std::string plain = with("plain", json::object());

    Case fullStdout = scriptedCase("standard output a full device", {sample}, plain);
    // Every write to this device fails for lack of space.
    fullStdout.conditions.standardOutputFile = "/dev/full";
    Case closedStdout = scriptedCase("standard output closed", {sample}, plain);
    // The reading end is closed at once. Since `execChild` restores the default SIGPIPE, the
    // helper has to cope with the broken pipe itself: death by the signal would count as a crash,
    // while status 1 is expected.
    closedStdout.conditions.standardOutputLimit = 0;
    closedStdout.outputMayBeCut = true;
    Case overLimit = scriptedCase("standard input over the limit", {}, plain, png);
    // Makes the whole input exactly one byte longer than the limit; `scriptedLargest` covers the
    // limit itself.
    overLimit.zeroPadding = kMaxInputBytes + 1 - png.size();
    Case tight = scriptedCase("out of memory reading", {}, plain, png);
    // 200 MiB of zeros cannot fit into the 128 MiB of address space allowed below, so reading must
    // run out of memory and still end in an ordinary error.
    tight.zeroPadding = 200 * kMiB;
    tight.conditions.addressSpaceLimit = 128 * kMiB;
    return {
        fails(scriptedCase("perform fails", {sample}, performError),
              "Vision OCR failed: engine stopped"),
        fails(scriptedCase("request error", {sample}, requestError), "Vision OCR error: no model"),
        fails(scriptedCase("recognition out of memory", {sample}, outOfMemory),
              "Vision OCR failed: Not enough memory for text recognition"),
        fails(scriptedCase("infinite confidence", {sample}, infinity), "Failed to encode OCR JSON"),
        fails(scriptedCase("not an image", {}, plain, "plain text\n"),
              "Could not decode image data"),
        fails(scriptedCase("truncated png", {}, plain, png.substr(0, png.size() / 2)),
              "Could not decode image data"),
        fails(scriptedCase("missing path", {"missing.png"}, plain),
              "Could not read image file: missing.png"),
        fails(scriptedCase("/dev/zero as path", {"/dev/zero"}, plain),
              "Could not read image file: /dev/zero"),
        fails(overLimit, "Could not decode image data"),
        fails(tight, "Could not decode image data"),
        fails(fullStdout, ""),
        fails(closedStdout, ""),
    };
  }

  std::vector<Case> realSamples() const {
    std::vector<Case> cases;
    for (const char* name :
         {"english.png", "simplified-chinese.png", "traditional-chinese.png", "dark-theme.png"}) {
      Case c = realCase(name, {samples + "/" + name});
      // No recognised text is written down here; the test is that every run repeats the first
      // one's answer exactly.
      c.outputFromFirstRun = true;
      cases.push_back(c);
    }
    return cases;
  }

  std::vector<Case> realBadInput() const {
    const std::string png = readFile(samples + "/english.png");
    // 40000 x 2 is only 80000 pixels, far below the 100-megapixel limit, so the image decodes and
    // it is the engine's limit of 32767 per side that has to reject it.
    PIX* wide = pixCreate(40000, 2, 8);
    pixSetAllArbitrary(wide, 255);
    const std::string widePng = pngOf(wide);
    pixDestroy(&wide);
    // Empty input is answered with `[]`, so the only thing left to fail is writing that answer.
    Case emptyToFullStdout = realCase("empty input, standard output a full device", {});
    emptyToFullStdout.conditions.standardOutputFile = "/dev/full";
    // The oversized image is just a header announcing 20000 x 20000, or 400 million pixels, with
    // 64 bytes behind it, so it costs nothing to send.
    return {
        answers(realCase("empty input", {}), "[]"),
        fails(realCase("not an image", {}, "plain text\n"), "Could not decode image data"),
        fails(realCase("truncated png", {"-"}, png.substr(0, png.size() / 3)),
              "Could not decode image data"),
        fails(realCase("over 100 megapixels", {}, "P5\n20000 20000\n255\n" + std::string(64, '\0')),
              "Could not decode image data"),
        fails(realCase("missing path", {"/nonexistent/image.png"}),
              "Could not read image file: /nonexistent/image.png"),
        fails(realCase("a directory", {"/"}), "Could not read image file: /"),
        fails(realCase("/dev/zero as path", {"/dev/zero"}), "Could not read image file: /dev/zero"),
        fails(realCase("too wide for the engine", {}, widePng),
              "Vision OCR error: The image is too large for text recognition (at most 32767 "
              "pixels on each side)"),
        fails(emptyToFullStdout, ""),
    };
  }

  // The largest image the helper accepts: exactly 100 million pixels.
  std::vector<Case> realLargest() const {
    const std::string path = dir + "/largest.png";
    // The pasted sample gives the engine text to find on the otherwise blank canvas.
    writeFile(path, whiteImageWith(samples + "/english.png", 10000, 10000));
    Case c = realCase("10000 x 10000", {path});
    c.outputFromFirstRun = true;
    return {c};
  }

  // The largest input the helper reads: a PNG padded with zeros to exactly
  // the limit, on standard input.
  std::vector<Case> scriptedLargest() const {
    const std::string png = readFile(samples + "/english.png");
    // The scenario has no hits, so `[]` shows that the input was accepted and decoded; a rejected
    // one would end with status 1.
    Case c = answers(scriptedCase("256 MiB on standard input", {},
                                  scenario("empty", {{"results", json::array()}}), png),
                     "[]");
    c.zeroPadding = kMaxInputBytes - png.size();
    return {c};
  }
};

}  // namespace
}  // namespace tarnwick::ocr

int main(int argc, char** argv) {
  using namespace tarnwick::ocr;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SCRIPTED REAL SAMPLES_DIR RUNS\n", argv[0]);
    return 2;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  setMsgSeverity(L_SEVERITY_NONE);
  // A writable array, because mkdtemp puts the real name in place of the X characters.
  char pattern[] = "/tmp/tarnwick-ocr-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 2;
  // The values follow the order of the members. A run count that is not a number reads as 0 and is
  // raised to 1.
  Soak soak{argv[1], argv[2], argv[3], pattern, std::max(1, std::atoi(argv[4]))};
  // Recognition is slow, so real samples get a tenth of the runs: 300 gives 30. The floor of 8
  // lets each of the four samples run at least twice, without which nothing would be compared with
  // the first answer.
  const int realRuns = std::max(8, soak.runs / 10);

  // Building this list already writes all scenario files and the 10000 x 10000 image, before any
  // mode starts.
  const std::vector<std::pair<std::string, std::pair<std::vector<Case>, int>>> modes = {
      {"ocr scripted: answers", {soak.scriptedAnswers(), soak.runs}},
      {"ocr scripted: faults", {soak.scriptedFaults(), soak.runs}},
      {"ocr real: bad input", {soak.realBadInput(), soak.runs}},
      {"ocr real: samples", {soak.realSamples(), realRuns}},
      {"ocr scripted: 256 MiB input", {soak.scriptedLargest(), 3}},
      {"ocr real: 100-megapixel image", {soak.realLargest(), 3}},
  };
  bool clean = true;
  for (const auto& [name, plan] : modes) {
    // A new object per mode, so that counters and peak memory start from zero.
    Mode mode(name);
    mode.soak(plan.first, plan.second);
    const Tally& t = mode.tally();
    // The soak has already run when `clean` is tested, so one failed mode does not keep later ones
    // from running.
    clean = clean && t.crashes + t.hangs + t.partial + t.wrong + t.leaks == 0;
  }
  std::filesystem::remove_all(pattern);
  return clean ? 0 : 1;
}
