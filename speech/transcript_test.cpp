#include "transcript.h"

#include <gtest/gtest.h>

namespace tarnwick::speech {
namespace {

enum Kind { kPartial, kClosing, kClosingFinal, kPartialFinal };

platform::RecognitionResult result(Kind kind, std::string text,
                                   std::vector<platform::TranscriptionSegment> segments) {
  platform::RecognitionResult made;
  made.bestTranscription.formattedString = std::move(text);
  made.bestTranscription.segments = std::move(segments);
  made.hasSpeechRecognitionMetadata = kind == kClosing || kind == kClosingFinal;
  made.isFinal = kind == kClosingFinal || kind == kPartialFinal;
  return made;
}

// The session's side of assembly: keeps what a commit says.
struct Transcript {
  std::string kept;
  double keptUntil = 0.0;

  std::string take(const platform::RecognitionResult& next) {
    AssembledTranscript assembled = assembleTranscript(kept, keptUntil, next);
    if (assembled.commitUntil) {
      kept = assembled.text;
      keptUntil = *assembled.commitUntil;
    }
    return assembled.text;
  }
};

struct Row {
  Kind kind;
  const char* text;
  std::vector<platform::TranscriptionSegment> segments;
  const char* sent;
  const char* keptAfter;
  double keptUntilAfter;
};

// One run with a recognizer that starts afresh after each closed utterance.
TEST(Transcript, WorkedRowsInOrder) {
  const std::vector<Row> rows{
      {kPartial, "hello", {{0.40, 0.30}}, "hello", "", 0.0},
      {kPartial, "hello world", {{0.40, 0.30}, {0.75, 0.40}}, "hello world", "", 0.0},
      {kClosing,
       "Hello world.",
       {{0.40, 0.30}, {0.75, 0.40}},
       "Hello world.",
       "Hello world.",
       1.15},
      {kPartial, "how", {{2.10, 0.30}}, "Hello world. how", "Hello world.", 1.15},
      {kPartial,
       "how are you",
       {{2.10, 0.30}, {2.45, 0.25}, {2.75, 0.30}},
       "Hello world. how are you",
       "Hello world.",
       1.15},
      {kClosing,
       "How are you?",
       {{2.10, 0.30}, {2.45, 0.25}, {2.75, 0.30}},
       "Hello world. How are you?",
       "Hello world. How are you?",
       3.05},
      {kClosingFinal,
       "How are you?",
       {{2.10, 0.30}, {2.45, 0.25}, {2.75, 0.30}},
       "Hello world. How are you?",
       "Hello world. How are you?",
       3.05},
  };
  Transcript transcript;
  for (size_t index = 0; index < rows.size(); ++index) {
    const Row& row = rows[index];
    SCOPED_TRACE("row " + std::to_string(index + 1));
    EXPECT_EQ(transcript.take(result(row.kind, row.text, row.segments)), row.sent);
    EXPECT_EQ(transcript.kept, row.keptAfter);
    EXPECT_DOUBLE_EQ(transcript.keptUntil, row.keptUntilAfter);
  }
}

struct CaseAfterRow3 {
  const char* name;
  platform::RecognitionResult next;
  const char* sent;
  const char* keptAfter;
  double keptUntilAfter;
  // Names the case in test listings.
  friend void PrintTo(const CaseAfterRow3& c, std::ostream* os) { *os << c.name; }
};

class AfterOneUtterance : public ::testing::TestWithParam<CaseAfterRow3> {};

TEST_P(AfterOneUtterance, SendsAndCommits) {
  Transcript transcript{"Hello world.", 1.15};
  const CaseAfterRow3& c = GetParam();
  EXPECT_EQ(transcript.take(c.next), c.sent);
  EXPECT_EQ(transcript.kept, c.keptAfter);
  EXPECT_DOUBLE_EQ(transcript.keptUntil, c.keptUntilAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterOneUtterance,
    ::testing::Values(
        CaseAfterRow3{"EmptyPartial", result(kPartial, "", {}), "Hello world.", "Hello world.",
                      1.15},
        CaseAfterRow3{"RecognizerKeepsWholeText",
                      result(kPartial, "Hello world. How", {{0.40, 0.3}, {2.1, 0.2}}),
                      "Hello world. How", "Hello world.", 1.15},
        CaseAfterRow3{"ClosingBringingMoreIsStillARepeat",
                      result(kClosing, "Hello world. How are you?", {{0.40, 0.3}, {2.75, 0.3}}),
                      "Hello world.", "Hello world.", 1.15},
        CaseAfterRow3{"ClosingStartingExactlyAtKeptUntilIsNoRepeat",
                      result(kClosing, "Again.", {{1.15, 0.5}}), "Hello world. Again.",
                      "Hello world. Again.", 1.65},
        CaseAfterRow3{"ClosingWithoutSegmentsIsARepeatOnceSomethingIsKept",
                      result(kClosing, "Other.", {}), "Hello world.", "Hello world.", 1.15},
        CaseAfterRow3{"PartialStartingBeforeKeptUntilIsJoined",
                      result(kPartial, "world", {{0.75, 0.4}}), "Hello world. world",
                      "Hello world.", 1.15},
        CaseAfterRow3{"EmptyClosingCommitsKeptAndMovesKeptUntil",
                      result(kClosing, "", {{2.0, 0.5}}), "Hello world.", "Hello world.", 2.5},
        CaseAfterRow3{"FinalPartialCommitsNothing", result(kPartialFinal, "bye", {{2.0, 0.5}}),
                      "Hello world. bye", "Hello world.", 1.15},
        CaseAfterRow3{"NothingIsTrimmed", result(kPartial, " spaced ", {{2.0, 0.5}}),
                      "Hello world.  spaced ", "Hello world.", 1.15}),
    [](const ::testing::TestParamInfo<CaseAfterRow3>& info) { return info.param.name; });

TEST(Transcript, ClosingWithoutSegmentsBeforeAnyCommitJoinsAndCommitsNothing) {
  Transcript transcript;
  EXPECT_EQ(transcript.take(result(kClosing, "Hi.", {})), "Hi.");
  EXPECT_EQ(transcript.kept, "");
  EXPECT_DOUBLE_EQ(transcript.keptUntil, 0.0);
}

TEST(Transcript, EmptyPartialWithNothingKeptIsEmpty) {
  Transcript transcript;
  EXPECT_EQ(transcript.take(result(kPartial, "", {})), "");
}

TEST(Transcript, DecomposedKeptMatchesComposedText) {
  Transcript transcript{
      "caf"
      "e\xCC\x81",
      1.0};
  EXPECT_EQ(transcript.take(result(kPartial, "caf\xC3\xA9 au lait", {{1.5, 0.2}})),
            "caf\xC3\xA9 au lait");
  // A text that only shares the bare letter does not begin with kept.
  Transcript plain{"cafe", 1.0};
  EXPECT_EQ(plain.take(result(kPartial, "caf\xC3\xA9", {{1.5, 0.2}})), "cafe caf\xC3\xA9");
}

}  // namespace
}  // namespace tarnwick::speech
