// Fuzz target: the helper's whole path from the input bytes to the line it
// prints, with the real decoder and the scripted recognizer answering. Every
// input must end in the protocol: the JSON array of the scripted lines, or
// "Could not decode image data" (the scenario has no recognition errors), as
// one line, without crashing, leaking or reading past the bytes given.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "ocr_run.h"

namespace {

using nlohmann::json;
using tarnwick::ocr::RunOutcome;

// Three observations: a line with a solidus and Chinese text, one of white
// space only (skipped), and one thinner than a pixel on most images.
constexpr const char* kScenario = R"({
  "results": [
    {"box": [0.1, 0.8, 0.5, 0.1],
     "candidates": [{"string": " 2026/12/18 总计 \n", "confidence": 0.935}]},
    {"box": [0, 0, 1, 1], "candidates": [{"string": " \t\u3000", "confidence": 1}]},
    {"box": [0.5, 0.5, 0.0004, 0.0004], "candidates": [{"string": "dot", "confidence": 0.125}]}
  ]
})";
constexpr std::size_t kScriptedHits = 2;

[[noreturn]] void broken(const char* what, const RunOutcome& outcome) {
  std::fprintf(stderr, "protocol broken: %s (status %d, line %s)\n", what, outcome.exitStatus,
               outcome.line.c_str());
  std::abort();
}

void checkAnswer(const RunOutcome& outcome, bool emptyInput) {
  if (outcome.line.find('\n') != std::string::npos) broken("a line feed inside the line", outcome);
  const json hits = json::parse(outcome.line, nullptr, false);
  if (!hits.is_array()) broken("the answer is no JSON array", outcome);
  if (hits.size() != (emptyInput ? 0 : kScriptedHits)) broken("unexpected hit count", outcome);
  for (const json& hit : hits) {
    if (hit.size() != 6 || hit["w"].get<std::int64_t>() < 1 || hit["h"].get<std::int64_t>() < 1) {
      broken("a malformed hit", outcome);
    }
  }
}

// The scenario file, removed when the fuzzer exits.
char scenarioPath[] = "/tmp/tarnwick-ocr-fuzz-XXXXXX";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int fd = ::mkstemp(scenarioPath);
  if (fd < 0) return 1;
  std::atexit([] { ::unlink(scenarioPath); });
  const std::string scenario = kScenario;
  if (::write(fd, scenario.data(), scenario.size()) != static_cast<ssize_t>(scenario.size())) {
    return 1;
  }
  ::close(fd);
  ::setenv("TARNWICK_OCR_SCENARIO", scenarioPath, 1);
  ::unsetenv("TARNWICK_OCR_TRACE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
  const RunOutcome outcome = tarnwick::ocr::answerFor(input);
  if (outcome.exitStatus == 0) {
    checkAnswer(outcome, size == 0);
  } else if (outcome.exitStatus != 1 || outcome.line != tarnwick::ocr::kCouldNotDecodeImageData) {
    broken("an unexpected failure", outcome);
  }
  return 0;
}
