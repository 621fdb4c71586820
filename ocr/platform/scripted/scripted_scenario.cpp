/*
 * Loads the scenario that the scripted platform answers from, and appends its call trace.
 * scenario() runs load() on first use, which parses the JSON into a Scenario through optionalText
 * and observationFrom. trace() keeps no state and does not need the scenario loaded first.
 * Failures in either path end in badScenario, so callers have no error to handle.
 */
#include "platform/scripted/scripted_scenario.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tarnwick::ocr::scripted {
namespace {

using nlohmann::json;

[[noreturn]] void badScenario(const std::string& why) {
  const std::string line = "tarnwick-ocr-scripted: " + why + "\n";
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  // Exits without running static destructors or flushing stdio, which is why the message goes out
  // through write() first.
  std::_Exit(2);
}

std::optional<std::string> optionalText(const json& document, const char* key) {
  // The key is checked first because operator[] on a const json must not be given a missing key.
  if (!document.contains(key) || document[key].is_null()) return std::nullopt;
  return document[key].get<std::string>();
}

Observation observationFrom(const json& entry) {
  Observation observation;
  // A missing kind counts as text; a string other than "text" gives other.
  observation.kind = entry.value("kind", "text") == "text" ? ObservationKind::recognizedText
                                                           : ObservationKind::other;
  const auto box = entry.value("box", std::vector<double>{0, 0, 0, 0});
  if (box.size() != 4) badScenario("a box needs four numbers");
  observation.boundingBox = NormalizedRect{box[0], box[1], box[2], box[3]};
  for (const json& candidate : entry.value("candidates", json::array())) {
    // Confidences are single precision, as a recognizer hands them over.
    observation.candidates.push_back(
        RecognizedText{candidate.at("string").get<std::string>(),
                       static_cast<float>(candidate.at("confidence").get<double>())});
  }
  return observation;
}

Scenario load() {
  const char* path = std::getenv("TARNWICK_OCR_SCENARIO");
  if (path == nullptr) badScenario("TARNWICK_OCR_SCENARIO is not set");
  std::ifstream file(path);
  if (!file) badScenario(std::string("cannot read scenario ") + path);
  try {
    const json document = json::parse(file);
    Scenario loaded;
    loaded.performError = optionalText(document, "performError");
    loaded.requestError = optionalText(document, "requestError");
    // Absent or null results stay nullopt, while an empty array gives an engaged, empty vector.
    if (document.contains("results") && !document["results"].is_null()) {
      loaded.results.emplace();
      for (const json& entry : document["results"])
        loaded.results->push_back(observationFrom(entry));
    }
    // Unlike the optional texts, a null here throws in get and ends as a bad scenario.
    if (document.contains("osVersion")) loaded.osVersion = document["osVersion"].get<std::string>();
    loaded.performRunsOutOfMemory = document.value("performRunsOutOfMemory", false);
    return loaded;
  } catch (const json::exception& error) {
    badScenario(std::string("bad scenario: ") + error.what());
  }
}

}  // namespace

const Scenario& scenario() {
  static const Scenario loaded = load();
  return loaded;
}

void trace(std::string_view line) {
  const char* path = std::getenv("TARNWICK_OCR_TRACE");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) badScenario(std::string("cannot write trace ") + path);
  std::string record(line);
  record += '\n';
  std::string_view rest = record;
  // write() may take only part of the record: if 12 of 20 bytes go out, the next pass sends the
  // remaining 8.
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) badScenario(std::string("cannot write trace ") + path);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace tarnwick::ocr::scripted
