// The information property list must be inside each executable, readable from
// the built file alone.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "testing/elf_section.h"
#include "testing/helper_process.h"

namespace tarnwick::speech {
namespace {

// The scripted helper is checked in each build; the second path joins only where the build defines
// `TARNWICK_SPEECH_PATH`.
std::vector<std::string> executables() {
  std::vector<std::string> paths{testing::scriptedHelperPath()};
#ifdef TARNWICK_SPEECH_PATH
  paths.push_back(TARNWICK_SPEECH_PATH);
#endif
  return paths;
}

// The <key>/<string> pairs of the plist's one dictionary.
std::map<std::string, std::string> entries(const std::string& plist, size_t& pairs) {
  std::map<std::string, std::string> found;
  // `[^<]*` stops at the next tag, so a value with nested markup gives no match and lowers the
  // pair count.
  static const std::regex pair(R"(<key>([^<]*)</key>\s*<string>([^<]*)</string>)");
  pairs = 0;
  for (auto it = std::sregex_iterator(plist.begin(), plist.end(), pair);
       it != std::sregex_iterator(); ++it) {
    // A repeated key overwrites its earlier value but still raises `pairs`: four different keys
    // plus one repeat give 5 pairs and a map of 4. The caller therefore checks both numbers.
    found[(*it)[1]] = (*it)[2];
    ++pairs;
  }
  return found;
}

TEST(InfoPlist, EachExecutableCarriesTheFourKeys) {
  for (const std::string& path : executables()) {
    SCOPED_TRACE(path);
    std::optional<std::string> plist = testing::readElfSection(path, ".tarnwick_info_plist");
    // The assertion leaves the test at once, so the dereferences below need a present section;
    // executables later in the list then go unchecked.
    ASSERT_TRUE(plist) << "no .tarnwick_info_plist section";
    EXPECT_TRUE(plist->starts_with(R"(<?xml version="1.0" encoding="UTF-8"?>)")) << *plist;
    EXPECT_NE(plist->find(R"(<plist version="1.0">)"), std::string::npos);
    EXPECT_EQ(plist->find('\0'), std::string::npos) << "the section holds the XML text alone";
    EXPECT_TRUE(plist->ends_with("</plist>\n"));

    size_t pairs = 0;
    std::map<std::string, std::string> keys = entries(*plist, pairs);
    EXPECT_EQ(pairs, 4u);
    EXPECT_EQ(std::count(plist->begin(), plist->end(), '<') - 0,
              std::count(plist->begin(), plist->end(), '>'));
    EXPECT_EQ(keys.size(), 4u);
    // Indexing inserts an empty text for a missing key, so the map's size is checked before this.
    // The pattern must span the whole value and needs at least one dot: `dev.tarnwick.speech`
    // passes, a lone `dev` does not.
    EXPECT_TRUE(std::regex_match(keys["CFBundleIdentifier"],
                                 std::regex(R"([a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+)")))
        << "not reverse-DNS: " << keys["CFBundleIdentifier"];
    EXPECT_EQ(keys["CFBundleName"], "Corvalet");
    EXPECT_EQ(
        keys["NSSpeechRecognitionUsageDescription"],
        "Corvalet turns what you say into text for dictation and voice calls with your bots.");
    EXPECT_EQ(keys["NSMicrophoneUsageDescription"],
              "Corvalet uses the microphone for dictation and voice calls with your bots.");
  }
}

}  // namespace
}  // namespace tarnwick::speech
