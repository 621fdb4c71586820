#include "unicode_text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tarnwick::speech {
namespace {

icu::UnicodeString composed(std::string_view text) {
  icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return decoded;
  icu::UnicodeString result = nfc->normalize(decoded, status);
  return U_SUCCESS(status) ? result : decoded;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) { return composed(a) == composed(b); }

bool canonicallyLess(std::string_view a, std::string_view b) {
  // Code point order, not UTF-16 code unit order, so that supplementary
  // characters sort by their scalar values.
  return composed(a).compareCodePointOrder(composed(b)) < 0;
}

bool canonicallyStartsWith(std::string_view text, std::string_view prefix) {
  return composed(text).startsWith(composed(prefix));
}

std::string defaultLowerCased(std::string_view text) {
  icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale selects the default mapping: no Turkish dotless i, no
  // Lithuanian dot rules, whatever the user's settings.
  decoded.toLower(icu::Locale::getRoot());
  std::string result;
  decoded.toUTF8String(result);
  return result;
}

}  // namespace tarnwick::speech
