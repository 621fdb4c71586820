// The speech helper's soak: hundreds of back-to-back runs of the scripted
// helper, each with one fault injected or with ways out that race (stop, the
// end of input, a refusal, the finishing timer), and some runs of the real
// helper against a private sound server. Every run is checked as a host
// relies on it, and the figures are printed one row per mode:
//
//   runs, faults injected, crashes, hangs, partial lines, protocol breaks and
//   leaks (each expected zero but the first two), and the helpers' peak RSS.
//
//   speech-soak [SCRIPTED_RUNS [REAL_RUNS]]
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/hub_cache.h"
#include "e2e/virtual_microphone.h"
#include "testing/child_process.h"
#include "testing/error_code_cases.h"
#include "testing/helper_process.h"

namespace tarnwick::speech::soak {
namespace {

using nlohmann::json;
using testing::HelperProcess;
using testing::Outcome;

struct Tally {
  int runs = 0;
  int faults = 0;
  int crashes = 0;         // a signal or an exit status other than 0
  int hangs = 0;           // the harness had to kill it
  int partialLines = 0;    // output that does not end with a line feed
  int protocolBreaks = 0;  // anything else a host could not rely on
  int leaks = 0;           // descriptors, processes or memory that grew
  long firstPeakRss = 0;   // kilobytes, mean of the first runs
  long lastPeakRss = 0;    // and of the last ones
  std::vector<long> peaks;
};

// What one run may end with: the events as JSON, in order.
using Ending = std::vector<json>;

const json kEnd{{"type", "end"}};
json error(const std::string& code) { return {{"type", "error"}, {"error", code}}; }
json result(const std::string& text) { return {{"type", "result"}, {"text", text}}; }

struct Kind {
  std::string name;
  json scenario;
  std::string input;  // written at start
  bool closeStdin;    // then standard input is closed
  bool fault;         // a platform failure is injected
  bool nonBlockingStdout = false;
  std::vector<Ending> allowed;  // every ending the protocol allows here
};

std::vector<Kind> scriptedKinds() {
  const json finalAtEndOfAudio{
      {{"after", "endAudio"},
       {"result", {{"text", "Done."}, {"metadata", true}, {"final", true}}}}};
  std::vector<Kind> kinds{
      {"stop-vs-end-of-input",
       {{"answers", finalAtEndOfAudio}},
       "stop\n",
       true,
       false,
       false,
       {{}, {result("Done."), kEnd}}},
      {"refusal-vs-end-of-input",
       {{"speechAuthorization", {{"status", 0}, {"prompt", {{"answer", 1}, {"delayMs", 0}}}}}},
       "",
       true,
       true,
       false,
       {{}, {error("not-allowed"), kEnd}}},
      {"microphone-refusal-vs-stops-and-end-of-input",
       {{"microphoneAuthorization",
         {{"status", 0}, {"prompt", {{"granted", false}, {"delayMs", 1}}}}}},
       "stop\nstop\n",
       true,
       true,
       false,
       {{}, {error("not-allowed"), kEnd}}},
      {"refusal-vs-timer",
       {{"speechAuthorization", {{"status", 0}, {"prompt", {{"answer", 2}, {"delayMs", 4000}}}}}},
       "stop\n",
       false,
       true,
       false,
       {{kEnd}, {error("not-allowed"), kEnd}}},
      {"final-result-vs-timer",
       {{"answers",
         {{{"after", "endAudio"},
           {"delayMs", 4000},
           {"result", {{"text", "late"}, {"final", true}}}}}}},
       "stop\n",
       false,
       false,
       false,
       {{kEnd}, {result("late"), kEnd}}},
      {"prompt-answered-after-stop",
       {{"speechAuthorization", {{"status", 0}, {"prompt", {{"answer", 3}, {"delayMs", 300}}}}},
        {"answers", finalAtEndOfAudio}},
       "stop\n",
       false,
       false,
       false,
       {{result("Done."), kEnd}}},
      {"no-locale",
       {{"supportedLocales", nullptr}},
       "",
       false,
       true,
       false,
       {{error("language-not-supported"), kEnd}}},
      {"recognizer-not-created",
       {{"recognizerCreated", false}},
       "",
       false,
       true,
       false,
       {{error("language-not-supported"), kEnd}}},
      {"recognizer-unavailable",
       {{"available", false}},
       "",
       false,
       true,
       false,
       {{error("service-not-allowed"), kEnd}}},
      {"engine-does-not-start",
       {{"engineStarts", false}},
       "",
       false,
       true,
       false,
       {{error("audio-capture"), kEnd}}},
      {"no-input-format",
       {{"inputFormat", {{"sampleRate", 0}}}},
       "",
       false,
       true,
       false,
       {{error("audio-capture"), kEnd}}},
      {"answer-with-neither-then-final",
       {{"answers",
         {json::object(), {{"delayMs", 5}, {"result", {{"text", "x"}, {"final", true}}}}}}},
       "",
       false,
       true,
       false,
       {{result("x"), kEnd}}},
      {"answers-after-end",
       {{"answers",
         {{{"result", {{"text", "a"}, {"final", true}}}},
          {{"delayMs", 1}, {"result", {{"text", "b"}}}},
          {{"delayMs", 1}, {"error", {{"domain", "kLSRErrorDomain"}, {"code", 301}}}}}}},
       "",
       false,
       true,
       false,
       {{result("a"), kEnd}}},
  };
  // Every error of the table, and look-alikes outside it ("network").
  for (const auto& [domain, code, known] : testing::kErrorCodeCases) {
    const char* word = known ? known : "network";
    kinds.push_back({std::string("error-") + domain + "-" + std::to_string(code),
                     {{"answers",
                       {{{"result", {{"text", "partial"}}}},
                        {{"delayMs", 2}, {"error", {{"domain", domain}, {"code", code}}}}}}},
                     "",
                     false,
                     true,
                     false,
                     {{result("partial"), error(word), kEnd}}});
  }
  // Lines far longer than the pipe, on a non-blocking standard output.
  json longLines = json::array();
  for (int index = 0; index < 4; ++index) {
    longLines.push_back({{"result", {{"text", std::string(200000, 'w')}}}});
  }
  longLines.push_back({{"result", {{"text", "Done."}, {"final", true}}}});
  kinds.push_back({"non-blocking-stdout-long-lines",
                   {{"answers", longLines}},
                   "",
                   false,
                   true,
                   true,
                   {{result(std::string(200000, 'w')), result(std::string(200000, 'w')),
                     result(std::string(200000, 'w')), result(std::string(200000, 'w')),
                     result("Done."), kEnd}}});
  return kinds;
}

// The helper's peak resident memory so far (VmHWM), 0 once it has exited.
// The exit status's resource figures cannot serve: for a child that was
// forked and then ran another program they include the host's own memory.
long peakKilobytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Follows a running helper's peak until it exits or the time is up.
long followPeak(pid_t pid, double seconds) {
  long peak = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    const long now = peakKilobytesOf(pid);
    if (now == 0) break;
    peak = std::max(peak, now);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return peak;
}

int openDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;
}

int childProcesses(bool runningOnly);

// Processes still running whose parent is this one: a helper, or, as this
// process adopts the orphans of its helpers, anything a helper left behind.
// Those that have ended are reaped afterwards.
int childProcessesLeft() {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int running = childProcesses(/*runningOnly=*/true);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return running;
}

int childProcesses(bool runningOnly) {
  int count = 0;
  const std::string self = std::to_string(getpid());
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string state, parent;
      rest >> state >> parent;
      if (parent == self && !(runningOnly && state == "Z")) ++count;
    }
    closedir(proc);
  }
  return count;
}

// Checks one run's outcome against what its kind allows.
void check(const std::string& name, const Outcome& outcome, const std::vector<Ending>& allowed,
           long peakKilobytes, Tally& tally) {
  ++tally.runs;
  if (peakKilobytes > 0) tally.peaks.push_back(peakKilobytes);
  if (outcome.timedOut) {
    ++tally.hangs;
    std::cerr << name << ": hung\n";
    return;
  }
  if (!outcome.exited || outcome.exitStatus != 0) {
    ++tally.crashes;
    std::cerr << name << ": exit " << outcome.exitStatus << " signal " << outcome.signal << "\n";
    return;
  }
  if (!outcome.stdoutText.empty() && outcome.stdoutText.back() != '\n') {
    ++tally.partialLines;
    std::cerr << name << ": a line in part\n";
    return;
  }
  const bool whole = testing::followsProtocol(outcome);
  const Ending events = outcome.events();
  if (!whole || std::find(allowed.begin(), allowed.end(), events) == allowed.end()) {
    ++tally.protocolBreaks;
    std::cerr << name << ": unexpected output:\n" << outcome.stdoutText.substr(0, 400) << "\n";
  }
}

// Runs cycle through their kinds, `period` of them: the first cycle is
// compared with the last, so that kinds of different sizes do not count.
void finishPeaks(Tally& tally, size_t period) {
  if (tally.peaks.empty()) return;
  const size_t window = std::min(std::max<size_t>(period, 1), tally.peaks.size());
  auto mean = [](auto begin, auto end) {
    long sum = 0;
    for (auto it = begin; it != end; ++it) sum += *it;
    return sum / std::max<long>(1, end - begin);
  };
  const size_t lastCycle = (tally.peaks.size() / window - 1) * window;
  tally.firstPeakRss = mean(tally.peaks.begin(), tally.peaks.begin() + window);
  tally.lastPeakRss =
      mean(tally.peaks.begin() + lastCycle, tally.peaks.begin() + lastCycle + window);
  // A helper that grew by a tenth from the first cycle to the last leaks.
  if (tally.lastPeakRss > tally.firstPeakRss + tally.firstPeakRss / 10) ++tally.leaks;
}

Tally soakScripted(int runs) {
  const std::vector<Kind> kinds = scriptedKinds();
  Tally tally;
  constexpr size_t kAtOnce = 8;
  struct Running {
    const Kind* kind;
    std::unique_ptr<HelperProcess> helper;
  };
  std::deque<Running> running;
  auto finishOldest = [&] {
    Running oldest = std::move(running.front());
    running.pop_front();
    const long peak = followPeak(oldest.helper->pid(), 30);
    check(oldest.kind->name, oldest.helper->wait(30), oldest.kind->allowed, peak, tally);
  };
  for (int run = 0; run < runs; ++run) {
    const Kind& kind = kinds[run % kinds.size()];
    HelperProcess::Options options;
    options.nonBlockingStdout = kind.nonBlockingStdout;
    auto helper =
        std::make_unique<HelperProcess>(kind.scenario, std::vector<std::string>{"en-US"}, options);
    if (!kind.input.empty()) helper->send(kind.input);
    if (kind.closeStdin) helper->closeStdin();
    tally.faults += kind.fault;
    running.push_back({&kind, std::move(helper)});
    if (running.size() >= kAtOnce) finishOldest();
  }
  while (!running.empty()) finishOldest();
  finishPeaks(tally, kinds.size());
  return tally;
}

// Runs of the real helper against a private sound server, in turn: stop
// after silence, the end of input at a random moment, stop and the end of
// input at once, the server killed mid-run and the microphone taken away
// mid-run (a new server for the next runs after each of these two), and a
// neural model with a damaged file.
Tally soakReal(int runs) {
  Tally tally;
  std::mt19937 random(11);
  auto microphone = std::make_unique<e2e::VirtualMicrophone>();
  // The neural model the tests dictate with, and a copy of it whose decoder
  // has one bit flipped.
  const e2e::PrivateHubCache models({e2e::kTestModel});
  e2e::PrivateHubCache damaged;
  const std::string decoder = "onnx/decoder_model_merged.onnx";
  std::string flipped = e2e::PrivateHubCache::bytesOf(e2e::kTestModel, decoder);
  if (!flipped.empty()) flipped[flipped.size() / 2] ^= 4;
  damaged.addDamaged(e2e::kTestModel, decoder, &flipped);
  if (!models.complete() || !damaged.complete() || flipped.empty()) {
    std::cerr << "real: " << e2e::kTestModel << " is not in the hub's cache\n";
    ++tally.crashes;
    return tally;
  }
  for (int run = 0; run < runs; ++run) {
    if (!microphone->ready()) {
      std::cerr << "real: no sound server: " << microphone->daemonLog() << "\n";
      ++tally.crashes;
      break;
    }
    const int kind = run % 6;
    testing::ChildProcess helper(
        {TARNWICK_SPEECH_PATH, "en-US"},
        {{"PULSE_SERVER", microphone->serverAddress()},
         {"HOME", microphone->clientHome()},
         {"LANG", "C.UTF-8"},
         {"HF_HUB_CACHE", (kind == 5 ? damaged.path() : models.path()).string()}});
    std::vector<Ending> allowed;
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1000));
    long peak = peakKilobytesOf(helper.pid());
    switch (kind) {
      case 0:  // silence, then stop: nothing was said
        helper.sendLine("stop");
        allowed = {{error("no-speech"), kEnd}, {kEnd}};
        break;
      case 1:  // the end of input mid-run
        helper.closeStdin();
        allowed = {{}};
        break;
      case 2:  // stop and the end of input race
        helper.sendLine("stop");
        helper.closeStdin();
        allowed = {{}, {error("no-speech"), kEnd}, {kEnd}};
        break;
      case 4:  // the microphone is taken away mid-run, then stop
        tally.faults += microphone->removeMicrophone();
        helper.sendLine("stop");
        allowed = {{error("no-speech"), kEnd}, {kEnd}, {error("audio-capture"), kEnd}};
        break;
      case 3:  // the sound server dies mid-run, then stop
        microphone->stopDaemon();
        tally.faults += 1;
        helper.sendLine("stop");
        allowed = {{error("no-speech"), kEnd}, {kEnd}, {error("audio-capture"), kEnd}};
        break;
      case 5:  // the model's decoder is damaged: the run ends by itself
        tally.faults += 1;
        allowed = {{error("service-not-allowed"), kEnd}};
        break;
    }
    peak = std::max(peak, followPeak(helper.pid(), 15));
    const testing::ChildExit exit = helper.wait(15);
    Outcome outcome;
    outcome.stdoutText = helper.stdoutText();
    outcome.stderrText = helper.stderrText();
    outcome.exited = exit.exited;
    outcome.exitStatus = exit.status;
    outcome.signal = exit.signal;
    outcome.timedOut = exit.timedOut;
    outcome.seconds = exit.seconds;
    check("real-" + std::to_string(kind), outcome, allowed, peak, tally);
    if (kind >= 3) microphone = std::make_unique<e2e::VirtualMicrophone>();
  }
  finishPeaks(tally, 6);
  return tally;
}

void printRow(const char* mode, const Tally& t) {
  std::printf("%-7s %-9s %6d %7d %8d %6d %8d %9d %6d %9ld %9ld\n", "speech", mode, t.runs, t.faults,
              t.crashes, t.hangs, t.partialLines, t.protocolBreaks, t.leaks, t.firstPeakRss,
              t.lastPeakRss);
  std::fflush(stdout);
}

}  // namespace
}  // namespace tarnwick::speech::soak

int main(int argc, char** argv) {
  using namespace tarnwick::speech::soak;
  const int scriptedRuns = argc > 1 ? std::atoi(argv[1]) : 400;
  const int realRuns = argc > 2 ? std::atoi(argv[2]) : 40;
  std::printf("%-7s %-9s %6s %7s %8s %6s %8s %9s %6s %9s %9s\n", "helper", "mode", "runs", "faults",
              "crashes", "hangs", "partial", "protocol", "leaks", "rss-first", "rss-last");
  // Orphans of the helpers come to this process, so that none goes uncounted.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  bool clean = true;
  for (const auto& [mode, soak, count] : {std::tuple{"scripted", &soakScripted, scriptedRuns},
                                          std::tuple{"real", &soakReal, realRuns}}) {
    if (count <= 0) continue;
    const int descriptorsBefore = openDescriptors();
    Tally tally = soak(count);
    // Descriptors and processes are counted once the last run has gone.
    if (openDescriptors() > descriptorsBefore) ++tally.leaks;
    if (childProcessesLeft() > 0) ++tally.leaks;
    printRow(mode, tally);
    clean =
        clean &&
        tally.crashes + tally.hangs + tally.partialLines + tally.protocolBreaks + tally.leaks == 0;
  }
  return clean ? 0 : 1;
}
