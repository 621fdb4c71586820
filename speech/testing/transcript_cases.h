/*
 * Builds a table of runs that pins down how text is joined, when a closing result counts as a
 * repeat and when text is committed. helloWorld() supplies a shared three-step opening,
 * afterHelloWorld() adds one result to it, and transcriptCases() gathers those runs with others
 * that start with nothing kept. Within a run the order of steps matters, because each step's
 * keptAfter and keptUntilAfter are the state the next one starts from.
 */
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The transcript cases that both the assembly's unit tests and the helper's
// process tests run: each case is a run from a fresh session, one recognition
// result per step, with what that step sends and what it leaves committed.
namespace tarnwick::speech::testing {

// Two independent flags, closing and final, in their four combinations; kPartial has neither.
enum class ResultKind { kPartial, kClosing, kClosingFinal, kPartialFinal };

// Only a closing kind may commit; the unit test turns this into hasSpeechRecognitionMetadata.
inline bool isClosing(ResultKind kind) {
  return kind == ResultKind::kClosing || kind == ResultKind::kClosingFinal;
}
inline bool isFinal(ResultKind kind) {
  return kind == ResultKind::kClosingFinal || kind == ResultKind::kPartialFinal;
}

// The cases fill the fields by position, so a reordering here must be carried through every row.
struct TranscriptStep {
  ResultKind kind;
  std::string text;
  // In time order: the first gives the start of the speech and the last its end.
  std::vector<std::pair<double, double>> segments;  // timestamp, duration
  std::string sent;                                 // the event's text
  std::string keptAfter;
  // In seconds, the end of the last committed segment: 0.75 + 0.40 gives 1.15. Stays as it was
  // when the step commits nothing.
  double keptUntilAfter;
};

struct TranscriptCase {
  // Used as a GoogleTest parameter name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<TranscriptStep> steps;
  // Names the case in test listings.
  friend void PrintTo(const TranscriptCase& c, std::ostream* os) { *os << c.name; }
};

namespace transcript_detail {

using enum ResultKind;

// Rows 1 to 3 of the worked example: one utterance, closed and committed.
inline std::vector<TranscriptStep> helloWorld() {
  return {
      {kPartial, "hello", {{0.40, 0.30}}, "hello", "", 0.0},
      {kPartial, "hello world", {{0.40, 0.30}, {0.75, 0.40}}, "hello world", "", 0.0},
      {kClosing,
       "Hello world.",
       {{0.40, 0.30}, {0.75, 0.40}},
       "Hello world.",
       "Hello world.",
       1.15},
  };
}

// After helloWorld(), one more result.
inline TranscriptCase afterHelloWorld(const char* name, TranscriptStep step) {
  // A fresh copy for each case, so that no added step leaks into another.
  std::vector<TranscriptStep> steps = helloWorld();
  steps.push_back(std::move(step));
  return {name, std::move(steps)};
}

}  // namespace transcript_detail

// Built on the first call and kept until the program ends, so the reference stays valid and tests
// can be registered from it during static initialization.
inline const std::vector<TranscriptCase>& transcriptCases() {
  using namespace transcript_detail;
  static const std::vector<TranscriptCase> cases = [] {
    std::vector<TranscriptCase> all;
    // One run with a recognizer that starts afresh after each closed utterance.
    std::vector<TranscriptStep> worked = helloWorld();
    worked.push_back({kPartial, "how", {{2.10, 0.30}}, "Hello world. how", "Hello world.", 1.15});
    worked.push_back({kPartial,
                      "how are you",
                      {{2.10, 0.30}, {2.45, 0.25}, {2.75, 0.30}},
                      "Hello world. how are you",
                      "Hello world.",
                      1.15});
    worked.push_back({kClosing,
                      "How are you?",
                      {{2.10, 0.30}, {2.45, 0.25}, {2.75, 0.30}},
                      "Hello world. How are you?",
                      "Hello world. How are you?",
                      3.05});
    // Starts at 2.10, before the 3.05 just committed, so it is a repeat: kept is sent once, not
    // doubled.
    worked.push_back({kClosingFinal,
                      "How are you?",
                      {{2.10, 0.30}, {2.45, 0.25}, {2.75, 0.30}},
                      "Hello world. How are you?",
                      "Hello world. How are you?",
                      3.05});
    all.push_back({"WorkedRowsInOrder", std::move(worked)});

    // With no new text, kept is sent without a trailing space.
    all.push_back(
        afterHelloWorld("EmptyPartial", {kPartial, "", {}, "Hello world.", "Hello world.", 1.15}));
    all.push_back(afterHelloWorld("RecognizerKeepsWholeText", {kPartial,
                                                               "Hello world. How",
                                                               {{0.40, 0.3}, {2.1, 0.2}},
                                                               "Hello world. How",
                                                               "Hello world.",
                                                               1.15}));
    // Only the start decides: 0.40 lies before 1.15, so the added words are dropped.
    all.push_back(afterHelloWorld("ClosingBringingMoreIsStillARepeat", {kClosing,
                                                                        "Hello world. How are you?",
                                                                        {{0.40, 0.3}, {2.75, 0.3}},
                                                                        "Hello world.",
                                                                        "Hello world.",
                                                                        1.15}));
    // The comparison is strict: 1.15 is not before 1.15, so this is new speech ending at 1.15 +
    // 0.5.
    all.push_back(afterHelloWorld(
        "ClosingStartingExactlyAtKeptUntilIsNoRepeat",
        {kClosing, "Again.", {{1.15, 0.5}}, "Hello world. Again.", "Hello world. Again.", 1.65}));
    // Without segments the start counts as 0.0, which is before 1.15.
    all.push_back(afterHelloWorld("ClosingWithoutSegmentsIsARepeatOnceSomethingIsKept",
                                  {kClosing, "Other.", {}, "Hello world.", "Hello world.", 1.15}));
    // The repeat check covers closing results only, so an early partial is still joined.
    all.push_back(afterHelloWorld(
        "PartialStartingBeforeKeptUntilIsJoined",
        {kPartial, "world", {{0.75, 0.4}}, "Hello world. world", "Hello world.", 1.15}));
    // The text stays the same, but the end moves to 2.0 + 0.5.
    all.push_back(
        afterHelloWorld("EmptyClosingCommitsKeptAndMovesKeptUntil",
                        {kClosing, "", {{2.0, 0.5}}, "Hello world.", "Hello world.", 2.5}));
    // Being final is not enough to commit; the result must also be closing.
    all.push_back(afterHelloWorld(
        "FinalPartialCommitsNothing",
        {kPartialFinal, "bye", {{2.0, 0.5}}, "Hello world. bye", "Hello world.", 1.15}));
    // Two spaces: the joining one and the text's own.
    all.push_back(afterHelloWorld(
        "NothingIsTrimmed",
        {kPartial, " spaced ", {{2.0, 0.5}}, "Hello world.  spaced ", "Hello world.", 1.15}));

    // Nothing is kept, so 0.0 is not before 0.0 and the text is sent, but there is no segment end
    // to commit.
    all.push_back({"ClosingWithoutSegmentsBeforeAnyCommitJoinsAndCommitsNothing",
                   {{kClosing, "Hi.", {}, "Hi.", "", 0.0}}});
    all.push_back({"EmptyPartialWithNothingKeptIsEmpty", {{kPartial, "", {}, "", "", 0.0}}});
    // "cafe" + combining acute accent, committed; then the composed "café".
    all.push_back({"DecomposedKeptMatchesComposedText",
                   {{kClosing, "cafe\xCC\x81", {{0.5, 0.5}}, "cafe\xCC\x81", "cafe\xCC\x81", 1.0},
                    {kPartial,
                     "caf\xC3\xA9 au lait",
                     {{1.5, 0.2}},
                     "caf\xC3\xA9 au lait",
                     "cafe\xCC\x81",
                     1.0}}});
    // A text that only shares the bare letter does not begin with kept.
    all.push_back({"BareLetterDoesNotMatchAccentedOne",
                   {{kClosing, "cafe", {{0.5, 0.5}}, "cafe", "cafe", 1.0},
                    {kPartial, "caf\xC3\xA9", {{1.5, 0.2}}, "cafe caf\xC3\xA9", "cafe", 1.0}}});
    return all;
  }();
  return cases;
}

}  // namespace tarnwick::speech::testing
