/*
 * Exercises the serialisation step on its own, without writing to standard output: each test hands
 * an event to eventLine() and compares the line, or parses it back.
 */
#include "events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarnwick::speech {
namespace {

using nlohmann::json;

TEST(EventLine, EndIsTheBareTypeObject) {
  EXPECT_EQ(eventLine({{"type", "end"}}), R"({"type":"end"})");
}

TEST(EventLine, IsCompactAndRoundTrips) {
  Event event{{"type", "error"}, {"error", "not-allowed"}};
  std::optional<std::string> line = eventLine(event);
  ASSERT_TRUE(line);
  // No key or value here holds a space, so one found in the line could only be white space between
  // tokens.
  EXPECT_EQ(line->find(' '), std::string::npos);
  EXPECT_EQ(json::parse(*line), json(event));
}

TEST(EventLine, EscapesWhatWouldBreakTheLineAndKeepsUtf8) {
  const std::string text =
      "say \"hi\"\\ then\nnew line\r\ttab \x01 caf\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD";
  std::optional<std::string> line = eventLine({{"type", "result"}, {"text", text}});
  ASSERT_TRUE(line);
  for (char c : *line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "control byte in the line";
  EXPECT_NE(line->find("caf\xC3\xA9"), std::string::npos) << "non-ASCII must stay UTF-8";
  EXPECT_EQ(json::parse(*line)["text"], text);
}

TEST(EventLine, DropsTextThatIsNotUtf8) {
  EXPECT_EQ(eventLine({{"type", "result"}, {"text", "bad \xFF byte"}}), std::nullopt);
  // A three-byte character that lacks its last byte: truncation is refused like a stray byte, not
  // patched.
  EXPECT_EQ(eventLine({{"type", "result"}, {"text", "cut \xE4\xBD"}}), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::speech
