#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/audio_engine.h"
#include "platform/speech_recognition.h"

// What the scripted platform plays: the answers of every service for one run,
// read from the JSON file named by TARNWICK_SPEECH_SCENARIO. Absent keys take
// the defaults below (a run that authorizes, starts and hears nothing).
// docs/speech-scripted-platform.md describes the format.
namespace tarnwick::speech::platform {

struct ScriptedAnswer {
  enum class After { kTask, kEndAudio };
  After after = After::kTask;
  int delayMs = 0;
  std::optional<RecognitionResult> result;
  std::optional<RecognitionError> error;
};

struct Scenario {
  // nullopt: the platform gives no set at all.
  std::optional<std::vector<std::string>> supportedLocales = std::vector<std::string>{"en-US"};
  std::string currentLocale = "en_US";
  bool recognizerCreated = true;
  bool available = true;
  bool onDevice = true;
  std::string osVersion = "13.0";

  int speechStatus = 3;
  int speechPromptAnswer = 3;
  int speechPromptDelayMs = 0;

  int microphoneStatus = 3;
  bool microphonePromptGranted = true;
  int microphonePromptDelayMs = 0;

  AudioFormat inputFormat{48000, 1};
  bool engineStarts = true;
  // Silent buffers of 1024 frames the running engine hands to its tap from an
  // audio thread, one every audioBufferIntervalMs.
  int audioBuffers = 0;
  int audioBufferIntervalMs = 10;

  std::vector<ScriptedAnswer> answers;
};

struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a scenario from its JSON text; throws ScenarioError when it is not one.
Scenario parseScenario(const std::string& json);

// The scenario of this process, read once on first use. With no
// TARNWICK_SPEECH_SCENARIO it is the defaults. A file that cannot be read is a
// broken test set-up: the process says so on standard error and exits with 70.
const Scenario& scenario();

}  // namespace tarnwick::speech::platform
