/*
 * Checks how parseScenario turns JSON text into a Scenario: an empty object yields the struct's
 * defaults, nested objects land in its flat fields, and input it does not understand throws
 * ScenarioError. Each test parses literal text of its own, so the tests share no state and need no
 * scenario file.
 */
#include "platform/scripted/scripted_scenario.h"

#include <gtest/gtest.h>

namespace tarnwick::speech::platform {
namespace {

TEST(ScriptedScenario, AbsentKeysTakeTheDefaults) {
  Scenario scenario = parseScenario("{}");
  // An assertion rather than an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(scenario.supportedLocales);
  EXPECT_EQ(*scenario.supportedLocales, std::vector<std::string>{"en-US"});
  EXPECT_EQ(scenario.currentLocale, "en_US");
  EXPECT_TRUE(scenario.recognizerCreated && scenario.available && scenario.onDevice &&
              scenario.engineStarts);
  EXPECT_EQ(scenario.osVersion, "13.0");
  EXPECT_EQ(scenario.speechStatus, 3);
  EXPECT_EQ(scenario.speechPromptAnswer, 3);
  EXPECT_EQ(scenario.microphoneStatus, 3);
  EXPECT_TRUE(scenario.microphonePromptGranted);
  EXPECT_EQ(scenario.inputFormat.sampleRate, 48000);
  EXPECT_EQ(scenario.inputFormat.channelCount, 1u);
  EXPECT_TRUE(scenario.answers.empty());
  EXPECT_EQ(scenario.audioBuffers, 0);
}

TEST(ScriptedScenario, ReadsNestedObjectsAndAnswers) {
  Scenario scenario = parseScenario(R"({
    "supportedLocales": null,
    "speechAuthorization": {"status": 0, "prompt": {"answer": 1, "delayMs": 25}},
    "microphoneAuthorization": {"prompt": {"granted": false}},
    "answers": [
      {"after": "endAudio", "delayMs": 100,
       "result": {"text": "hi", "segments": [[0.5, 0.25]], "metadata": true, "final": true},
       "error": {"domain": "kLSRErrorDomain", "code": -7}},
      {"error": {"domain": "d", "code": 1}}
    ]})");
  // An explicit null is not the same as an absent key: null gives nullopt, while absence keeps the
  // list holding "en-US".
  EXPECT_FALSE(scenario.supportedLocales);
  EXPECT_EQ(scenario.speechStatus, 0);
  EXPECT_EQ(scenario.speechPromptAnswer, 1);
  EXPECT_EQ(scenario.speechPromptDelayMs, 25);
  // The microphone object is present but has no status, so defaults apply key by key inside nested
  // objects too.
  EXPECT_EQ(scenario.microphoneStatus, 3);
  EXPECT_FALSE(scenario.microphonePromptGranted);
  ASSERT_EQ(scenario.answers.size(), 2u);
  const ScriptedAnswer& first = scenario.answers[0];
  EXPECT_EQ(first.after, ScriptedAnswer::After::kEndAudio);
  EXPECT_EQ(first.delayMs, 100);
  ASSERT_TRUE(first.result && first.error);
  EXPECT_EQ(first.result->bestTranscription.formattedString, "hi");
  ASSERT_EQ(first.result->bestTranscription.segments.size(), 1u);
  // A segment is written as [timestamp, duration], so [0.5, 0.25] lasts 0.25 s.
  EXPECT_DOUBLE_EQ(first.result->bestTranscription.segments[0].duration, 0.25);
  EXPECT_TRUE(first.result->hasSpeechRecognitionMetadata && first.result->isFinal);
  EXPECT_EQ(first.error->code, -7);
  EXPECT_EQ(scenario.answers[1].after, ScriptedAnswer::After::kTask);
  EXPECT_FALSE(scenario.answers[1].result);
}

TEST(ScriptedScenario, RejectsWhatWouldSilentlyFallBackToADefault) {
  // In order: a misspelled top-level key, an unknown "after" word, a misspelled key inside a
  // result, the microphone prompt's "granted" under the speech prompt, a string for a number, a
  // root that is not an object, and text that is not JSON.
  for (const char* text : {R"({"suportedLocales": []})", R"({"answers": [{"after": "later"}]})",
                           R"({"answers": [{"result": {"txt": "x"}}]})",
                           R"({"speechAuthorization": {"prompt": {"granted": true}}})",
                           R"({"inputFormat": {"sampleRate": "fast"}})", "[]", "not json"}) {
    EXPECT_THROW(parseScenario(text), ScenarioError) << text;
  }
}

}  // namespace
}  // namespace tarnwick::speech::platform
