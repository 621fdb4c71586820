#include "platform/linux/written_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "e2e/word_error_rate.h"
#include "platform/linux/pocketsphinx_recognizer.h"

namespace tarnwick::speech::platform {
namespace {

// Words as the decoder gives them, one every 0.5 s, each 0.4 s long.
std::vector<RecognizedWord> spokenWords(const std::string& text) {
  std::vector<RecognizedWord> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    words.push_back(RecognizedWord{.text = word, .timestamp = 0.5 * words.size(), .duration = 0.4});
  }
  return words;
}

std::string writtenText(const std::string& spoken) {
  return transcriptionOf(spokenWords(spoken), false).formattedString;
}

struct Case {
  const char* spoken;
  const char* written;
};

// What a person would write for each utterance.
const Case kCases[] = {
    // Capitals: the first word, "I" and its contractions, months and weekdays.
    {"hello world", "Hello world"},
    {"i think i'm right and i'll go", "I think I'm right and I'll go"},
    {"you know i've said what i'd do", "You know I've said what I'd do"},
    {"on monday in june", "On Monday in June"},
    {"you may go", "You may go"},
    // Cardinals of ten and above in digits, below ten in words.
    {"twenty five", "25"},
    {"one thousand two hundred", "1,200"},
    {"there were three cats", "There were three cats"},
    {"she was twenty-four", "She was 24"},
    {"a crowd of three thousand", "A crowd of 3,000"},
    {"twenty five million people", "25 million people"},
    {"two million people", "Two million people"},
    // Digits before a unit, a percent sign or a currency.
    {"five percent", "5%"},
    {"twenty-five percent of it", "25% of it"},
    {"go forward ten meters", "Go forward 10 meters"},
    {"walk five meters", "Walk 5 meters"},
    {"it cost twenty dollars", "It cost $20"},
    {"just one dollar", "Just $1"},
    {"fifty cents", "50 cents"},
    // Ordinals.
    {"twenty first", "21st"},
    {"the twenty first century", "The 21st century"},
    {"her thirteenth birthday", "Her 13th birthday"},
    {"the one hundredth time", "The 100th time"},
    {"the first time", "The first time"},
    // Years, where one is plainly meant.
    {"in nineteen ninety nine", "In 1999"},
    {"since twenty twenty six", "Since 2026"},
    {"the summer of nineteen sixty nine", "The summer of 1969"},
    {"june twenty twenty six", "June 2026"},
    {"in two thousand five", "In 2005"},
    {"in nineteen oh five", "In 1905"},
    {"in fifteen minutes", "In 15 minutes"},
    // Clock times.
    {"three thirty p m", "3:30 PM"},
    {"at three thirty p. m.", "At 3:30 PM"},
    {"seven oh five a m", "7:05 AM"},
    {"at ten pm", "At 10 PM"},
    // Where a rule is unsure, the words stay.
    {"one of them", "One of them"},
    {"a hundred ways", "A hundred ways"},
    {"the nineteen hundreds", "The nineteen hundreds"},
    {"the nineteen nineties", "The nineteen nineties"},
    {"nineteen ninety nine", "Nineteen ninety nine"},
    {"twelve hundred", "Twelve hundred"},
    {"one hundred and five", "One hundred and five"},
    {"three point five", "Three point five"},
    {"thirty three four", "Thirty three four"},
    {"hindsight is twenty twenty", "Hindsight is twenty twenty"},
    {"a thirty second video", "A thirty second video"},
    {"a two dollar bill", "A two dollar bill"},
    {"since ten thirty", "Since ten thirty"},
    {"meet at three thirty", "Meet at three thirty"},
    {"the spring of two thousand five", "The spring of two thousand five"},
    {"a crowd of two thousand", "A crowd of two thousand"},
    {"oh five", "Oh five"},
    {"one-third", "One-third"},
    {"first-two", "First-two"},
};

TEST(WrittenText, WritesEachUtteranceAsAPersonWould) {
  for (const Case& c : kCases) EXPECT_EQ(writtenText(c.spoken), c.written) << c.spoken;
}

// Digits read back as exactly the words said, as the transcript comparison
// of the tests and the benchmark reads them.
TEST(WrittenText, LosesNoWord) {
  for (const Case& c : kCases) {
    EXPECT_EQ(e2e::comparableWords(writtenText(c.spoken)), e2e::comparableWords(c.spoken))
        << c.spoken;
  }
}

TEST(WrittenText, EachTokenHasOneSegment) {
  for (const Case& c : kCases) {
    const Transcription transcription = transcriptionOf(spokenWords(c.spoken), true);
    std::istringstream tokens(transcription.formattedString);
    size_t count = 0;
    for (std::string token; tokens >> token;) ++count;
    EXPECT_EQ(transcription.segments.size(), count) << transcription.formattedString;
  }
}

TEST(WrittenText, MergedWordsSpanFromTheFirstWordsStartToTheLastWordsEnd) {
  const std::vector<RecognizedWord> spoken{
      {"it", 1.0, 0.2},       {"cost", 1.25, 0.3}, {"twenty", 1.6, 0.3}, {"five", 1.95, 0.25},
      {"dollars", 2.25, 0.4}, {"at", 2.7, 0.1},    {"three", 2.85, 0.3}, {"thirty", 3.2, 0.3},
      {"p", 3.55, 0.1},       {"m", 3.7, 0.15}};
  const Transcription transcription = transcriptionOf(spoken, true);
  EXPECT_EQ(transcription.formattedString, "It cost $25 at 3:30 PM.");
  const std::vector<std::pair<double, double>> expected{{1.0, 1.2}, {1.25, 1.55}, {1.6, 2.65},
                                                        {2.7, 2.8}, {2.85, 3.5},  {3.55, 3.85}};
  ASSERT_EQ(transcription.segments.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TranscriptionSegment& segment = transcription.segments[i];
    EXPECT_DOUBLE_EQ(segment.timestamp, expected[i].first) << i;
    EXPECT_NEAR(segment.timestamp + segment.duration, expected[i].second, 1e-9) << i;
  }
}

// An utterance's partial results are its first words: each one is written as
// the closing result writes the same words, so nothing shown changes case.
TEST(WrittenText, PartialWordsAreWrittenAsTheWholeUtteranceWritesThem) {
  const std::vector<RecognizedWord> whole =
      spokenWords("i said i'll be there in june nineteen ninety nine");
  const std::string closing = transcriptionOf(whole, true).formattedString;
  EXPECT_EQ(closing, "I said I'll be there in June 1999.");
  for (size_t n = 1; n <= 7; ++n) {  // up to "june": no number yet
    const std::vector<RecognizedWord> first(whole.begin(), whole.begin() + n);
    const std::string partial = transcriptionOf(first, false).formattedString;
    EXPECT_EQ(closing.substr(0, partial.size()), partial);
  }
}

}  // namespace
}  // namespace tarnwick::speech::platform
