// The scripted platform's script and its call record.
//
// The scenario is the JSON file named by TARNWICK_OCR_SCENARIO (format in
// docs/ocr-scripted-platform.md); it is read once, on first use. When
// TARNWICK_OCR_TRACE names a file, every platform call is appended to it as
// one line. A missing or malformed scenario is a mistake in the test, not a
// behaviour under test: it ends the process with status 2 and a line on
// standard error starting "tarnwick-ocr-scripted:".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_recognition.h"

namespace tarnwick::ocr::scripted {

struct Scenario {
  std::optional<std::string> performError;
  std::optional<std::string> requestError;
  std::optional<std::vector<Observation>> results;
  std::string osVersion = "13.0";
  bool performRunsOutOfMemory = false;
};

const Scenario& scenario();

// Appends `line` and a line feed to the trace file, if there is one, whole:
// a write that cannot be completed ends the process as a bad scenario does.
void trace(std::string_view line);

}  // namespace tarnwick::ocr::scripted
