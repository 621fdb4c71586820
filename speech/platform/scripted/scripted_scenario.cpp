/*
 * Turns the JSON scenario into the Scenario value that drives the scripted services. scenario()
 * loads it from the file named in the environment on its first call and keeps it for the life of
 * the process, while parseScenario takes text already in hand. Both go through the same strict
 * parsing: a key left out keeps the default set in the struct, and an unknown key or a value of
 * the wrong shape is a ScenarioError. parseScenario lets that error reach its caller; scenario()
 * prints it and ends the process.
 */
#include "platform/scripted/scripted_scenario.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tarnwick::speech::platform {
namespace {

using nlohmann::json;

// Misspelt keys would silently fall back to defaults and make a test pass for
// the wrong reason, so every object is checked against the keys it may have.
void expectOnlyKeys(const json& object, std::string_view where,
                    std::initializer_list<std::string_view> allowed) {
  // Checked first because items() also walks arrays, with the indexes as keys: an empty [] would
  // otherwise pass as an object without keys.
  if (!object.is_object()) throw ScenarioError(std::string(where) + " must be an object");
  for (const auto& item : object.items()) {
    bool known = false;
    for (std::string_view key : allowed) known = known || item.key() == key;
    if (!known) throw ScenarioError("unknown key \"" + item.key() + "\" in " + std::string(where));
  }
}

// Leaves `into` untouched when the key is absent, so the caller's default stands. A null counts as
// present and goes to get, which throws a json exception for a value it cannot convert to T;
// parseScenario turns that into a ScenarioError.
template <typename T>
void readIfPresent(const json& object, const char* key, T& into) {
  if (object.contains(key)) into = object.at(key).get<T>();
}

RecognitionResult parseResult(const json& object) {
  expectOnlyKeys(object, "result", {"text", "segments", "metadata", "final"});
  RecognitionResult result;
  readIfPresent(object, "text", result.bestTranscription.formattedString);
  if (object.contains("segments")) {
    for (const json& segment : object.at("segments")) {
      // The size must be known before indexing: operator[] on a const json array does not check
      // its bounds. [0.5, 0.4] is a segment that starts at 0.5 s and lasts 0.4 s.
      if (!segment.is_array() || segment.size() != 2) {
        throw ScenarioError("a segment is [timestamp, duration]");
      }
      result.bestTranscription.segments.push_back(
          {segment[0].get<double>(), segment[1].get<double>()});
    }
  }
  readIfPresent(object, "metadata", result.hasSpeechRecognitionMetadata);
  readIfPresent(object, "final", result.isFinal);
  return result;
}

RecognitionError parseError(const json& object) {
  expectOnlyKeys(object, "error", {"domain", "code"});
  RecognitionError error;
  readIfPresent(object, "domain", error.domain);
  readIfPresent(object, "code", error.code);
  // Built after both reads so that it shows the final values, defaults included: domain "x" with
  // code 7 gives "scripted error x 7".
  error.localizedDescription = "scripted error " + error.domain + " " + std::to_string(error.code);
  return error;
}

// An answer may carry a result, an error, both or neither, since the two are read independently.
// Without "after" it is tied to the task.
ScriptedAnswer parseAnswer(const json& object) {
  expectOnlyKeys(object, "an answer", {"after", "delayMs", "result", "error"});
  ScriptedAnswer answer;
  std::string after = object.value("after", "task");
  if (after == "task") {
    answer.after = ScriptedAnswer::After::kTask;
  } else if (after == "endAudio") {
    answer.after = ScriptedAnswer::After::kEndAudio;
  } else {
    throw ScenarioError("\"after\" is \"task\" or \"endAudio\"");
  }
  readIfPresent(object, "delayMs", answer.delayMs);
  if (object.contains("result")) answer.result = parseResult(object.at("result"));
  if (object.contains("error")) answer.error = parseError(object.at("error"));
  return answer;
}

void parseSpeechAuthorization(const json& object, Scenario& scenario) {
  expectOnlyKeys(object, "speechAuthorization", {"status", "prompt"});
  readIfPresent(object, "status", scenario.speechStatus);
  // The status can be scripted alone; the prompt's answer and delay then keep their defaults.
  if (!object.contains("prompt")) return;
  const json& prompt = object.at("prompt");
  expectOnlyKeys(prompt, "speechAuthorization.prompt", {"answer", "delayMs"});
  readIfPresent(prompt, "answer", scenario.speechPromptAnswer);
  readIfPresent(prompt, "delayMs", scenario.speechPromptDelayMs);
}

// Parallel to the speech version, except that the prompt's reply is "granted", not "answer".
void parseMicrophoneAuthorization(const json& object, Scenario& scenario) {
  expectOnlyKeys(object, "microphoneAuthorization", {"status", "prompt"});
  readIfPresent(object, "status", scenario.microphoneStatus);
  if (!object.contains("prompt")) return;
  const json& prompt = object.at("prompt");
  expectOnlyKeys(prompt, "microphoneAuthorization.prompt", {"granted", "delayMs"});
  readIfPresent(prompt, "granted", scenario.microphonePromptGranted);
  readIfPresent(prompt, "delayMs", scenario.microphonePromptDelayMs);
}

Scenario parseScenarioObject(const json& object) {
  expectOnlyKeys(object, "the scenario",
                 {"supportedLocales", "currentLocale", "recognizerCreated", "available", "onDevice",
                  "osVersion", "speechAuthorization", "microphoneAuthorization", "inputFormat",
                  "engineStarts", "audioBuffers", "audioBufferIntervalMs", "answers"});
  Scenario scenario;
  if (object.contains("supportedLocales")) {
    const json& locales = object.at("supportedLocales");
    // Three cases differ here: no key keeps the default, null clears the value altogether, and []
    // sets a list that is present but empty.
    if (locales.is_null()) {
      scenario.supportedLocales.reset();
    } else {
      scenario.supportedLocales = locales.get<std::vector<std::string>>();
    }
  }
  readIfPresent(object, "currentLocale", scenario.currentLocale);
  readIfPresent(object, "recognizerCreated", scenario.recognizerCreated);
  readIfPresent(object, "available", scenario.available);
  readIfPresent(object, "onDevice", scenario.onDevice);
  readIfPresent(object, "osVersion", scenario.osVersion);
  if (object.contains("speechAuthorization")) {
    parseSpeechAuthorization(object.at("speechAuthorization"), scenario);
  }
  if (object.contains("microphoneAuthorization")) {
    parseMicrophoneAuthorization(object.at("microphoneAuthorization"), scenario);
  }
  if (object.contains("inputFormat")) {
    const json& format = object.at("inputFormat");
    expectOnlyKeys(format, "inputFormat", {"sampleRate", "channels"});
    readIfPresent(format, "sampleRate", scenario.inputFormat.sampleRate);
    readIfPresent(format, "channels", scenario.inputFormat.channelCount);
  }
  readIfPresent(object, "engineStarts", scenario.engineStarts);
  readIfPresent(object, "audioBuffers", scenario.audioBuffers);
  readIfPresent(object, "audioBufferIntervalMs", scenario.audioBufferIntervalMs);
  if (object.contains("answers")) {
    // Answers keep the order they have in the file.
    for (const json& answer : object.at("answers")) scenario.answers.push_back(parseAnswer(answer));
  }
  return scenario;
}

Scenario loadScenario() {
  const char* path = std::getenv("TARNWICK_SPEECH_SCENARIO");
  // No scenario named means all defaults, but a named file that cannot be read is an error.
  if (path == nullptr || *path == '\0') return Scenario{};
  std::ifstream file(path);
  if (!file) throw ScenarioError(std::string("cannot read ") + path);
  std::stringstream text;
  // An empty file leaves the text empty, which json::parse rejects, so it does not count as a
  // default scenario.
  text << file.rdbuf();
  return parseScenario(text.str());
}

}  // namespace

Scenario parseScenario(const std::string& text) {
  try {
    return parseScenarioObject(json::parse(text));
  } catch (const json::exception& failure) {
    throw ScenarioError(failure.what());
  }
}

// The static is initialised once even when several threads call at the same time, and the others
// wait for it. The environment variable must be set before the first call; later changes to it or
// to the file have no effect.
const Scenario& scenario() {
  static const Scenario loaded = [] {
    try {
      return loadScenario();
    } catch (const ScenarioError& failure) {
      // Written straight to the descriptor because _exit flushes no stream buffers. _exit also
      // skips static destructors and atexit handlers, which could otherwise pull state from under
      // threads that are still running.
      std::string message =
          std::string("tarnwick-speech-scripted: bad scenario: ") + failure.what() + "\n";
      (void)!write(STDERR_FILENO, message.data(), message.size());
      _exit(70);
    }
  }();
  return loaded;
}

}  // namespace tarnwick::speech::platform
