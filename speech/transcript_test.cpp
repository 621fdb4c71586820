// The assembly of one result, step by step through the shared transcript
// cases: each step starts from the state the case's previous step left. The
// same cases run through the real helper in session_test.cpp.
#include "transcript.h"

#include <gtest/gtest.h>

#include "testing/transcript_cases.h"

namespace tarnwick::speech {
namespace {

using testing::TranscriptCase;
using testing::TranscriptStep;

platform::RecognitionResult resultOf(const TranscriptStep& step) {
  platform::RecognitionResult made;
  made.bestTranscription.formattedString = step.text;
  for (const auto& [timestamp, duration] : step.segments) {
    made.bestTranscription.segments.push_back({timestamp, duration});
  }
  made.hasSpeechRecognitionMetadata = testing::isClosing(step.kind);
  made.isFinal = testing::isFinal(step.kind);
  return made;
}

class Assembly : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(Assembly, SendsTheWholeTextAndCommitsOnlyWhereTheCaseSays) {
  std::string kept;
  double keptUntil = 0.0;
  const std::vector<TranscriptStep>& steps = GetParam().steps;
  for (size_t index = 0; index < steps.size(); ++index) {
    const TranscriptStep& step = steps[index];
    SCOPED_TRACE("step " + std::to_string(index + 1));
    AssembledTranscript assembled = assembleTranscript(kept, keptUntil, resultOf(step));
    EXPECT_EQ(assembled.text, step.sent);
    if (assembled.commitUntil) {
      EXPECT_EQ(assembled.text, step.keptAfter) << "commits the text it sends";
      EXPECT_NEAR(*assembled.commitUntil, step.keptUntilAfter, 1e-9);
    } else {
      EXPECT_EQ(kept, step.keptAfter) << "commits nothing";
      EXPECT_NEAR(keptUntil, step.keptUntilAfter, 1e-9);
    }
    // The next step starts from the state the table gives, not from ours.
    kept = step.keptAfter;
    keptUntil = step.keptUntilAfter;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Assembly, ::testing::ValuesIn(testing::transcriptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::speech
