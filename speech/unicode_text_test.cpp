#include "unicode_text.h"

#include <gtest/gtest.h>

namespace tarnwick::speech {
namespace {

// "é" precomposed and as "e" with a combining acute accent.
constexpr const char* kComposedE = "\xC3\xA9";
constexpr const char* kDecomposedE = "e\xCC\x81";

TEST(UnicodeText, CanonicallyEquivalentTextsAreEqual) {
  EXPECT_TRUE(canonicallyEqual(kComposedE, kDecomposedE));
  EXPECT_FALSE(canonicallyEqual(kComposedE, "e"));
  EXPECT_TRUE(canonicallyEqual("", ""));
}

TEST(UnicodeText, PrefixIsComparedInComposedForm) {
  EXPECT_TRUE(canonicallyStartsWith(std::string("caf") + kComposedE + " au lait",
                                    std::string("caf") + kDecomposedE));
  // The bare "e" is not the beginning of the composed character.
  EXPECT_FALSE(canonicallyStartsWith(std::string("caf") + kComposedE, "cafe"));
  EXPECT_TRUE(canonicallyStartsWith("anything", ""));
  EXPECT_FALSE(canonicallyStartsWith("Hello", "Hello world."));
}

TEST(UnicodeText, OrderIsByScalarValues) {
  EXPECT_TRUE(canonicallyLess("en-au", "en-gb"));
  EXPECT_TRUE(canonicallyLess("en", "en-us"));  // a text before every longer one it begins
  EXPECT_TRUE(canonicallyLess("en-", "en0"));   // "-" before digits and letters
  EXPECT_FALSE(canonicallyLess("en-us", "en-us"));
  // U+FF21 (fullwidth A) is a single UTF-16 unit above the surrogates; U+1F600
  // is a pair of surrogates. By scalar values the emoji comes last.
  EXPECT_TRUE(canonicallyLess("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"));
  EXPECT_FALSE(canonicallyEqual(kComposedE, "f"));
  EXPECT_FALSE(canonicallyLess(kComposedE, kDecomposedE));
  EXPECT_FALSE(canonicallyLess(kDecomposedE, kComposedE));
}

TEST(UnicodeText, LowerCasingUsesTheDefaultMappingWhateverTheLocale) {
  EXPECT_EQ(defaultLowerCased("EN-GB"), "en-gb");
  // Capital I lower-cases to a dotted i here even in a Turkish setting.
  EXPECT_EQ(defaultLowerCased("TR-I"), "tr-i");
  // Capital I with dot above becomes i followed by a combining dot above.
  EXPECT_EQ(defaultLowerCased("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(defaultLowerCased("\xC3\x89"), "\xC3\xA9");  // É
}

}  // namespace
}  // namespace tarnwick::speech
