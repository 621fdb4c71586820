/*
 * Picks a speech locale for a requested tag and makes the recognizer for it. Identifiers and
 * requests go through the same hyphenating and lower-casing, and are then compared under canonical
 * equivalence, so spelling differences do not matter. The selection itself works only on its
 * arguments; `recognizer` reads the supported set and the current locale from the platform and
 * feeds them in.
 */
#include "locale_resolution.h"

#include <algorithm>

#include "platform/current_locale.h"
#include "unicode_text.h"

namespace tarnwick::speech {
namespace {

std::string withHyphens(std::string_view text) {
  std::string result(text);
  std::replace(result.begin(), result.end(), '_', '-');
  return result;
}

std::optional<platform::Locale> firstWithTag(const std::vector<platform::Locale>& locales,
                                             std::string_view wanted) {
  for (const platform::Locale& locale : locales) {
    if (canonicallyEqual(tag(locale), wanted)) return locale;
  }
  return std::nullopt;
}

// Takes the vector by value because sorting reorders it, while the caller's list must keep its
// order. The stable sort keeps equal tags in that order.
std::optional<platform::Locale> firstOfLanguageByTag(std::vector<platform::Locale> locales,
                                                     std::string_view language) {
  std::stable_sort(locales.begin(), locales.end(),
                   [](const platform::Locale& a, const platform::Locale& b) {
                     return canonicallyLess(tag(a), tag(b));
                   });
  for (const platform::Locale& locale : locales) {
    if (canonicallyEqual(languageOf(locale.identifier), language)) return locale;
  }
  return std::nullopt;
}

}  // namespace

std::string tag(std::string_view identifier) { return defaultLowerCased(withHyphens(identifier)); }

std::string languageOf(std::string_view text) {
  std::string hyphenated = withHyphens(text);
  std::string::size_type start = hyphenated.find_first_not_of('-');
  if (start == std::string::npos) return "";
  // For `__-en--gb` the hyphenated text is `---en--gb`, so start is 3, stop is 5 and the piece is
  // `en`. With no later hyphen, stop is `npos` and `substr` cuts the oversized length at the end
  // of the text.
  std::string::size_type stop = hyphenated.find('-', start);
  return defaultLowerCased(std::string_view(hyphenated).substr(start, stop - start));
}

std::optional<platform::Locale> chooseLocale(std::string_view requested,
                                             const std::vector<platform::Locale>& supported,
                                             std::string_view currentIdentifier) {
  const std::string wantedTag = tag(requested);
  const std::string wantedLanguage = languageOf(requested);
  const std::string currentTag = tag(currentIdentifier);

  if (auto exact = firstWithTag(supported, wantedTag)) return exact;
  // Request `en-AU` with `en-US` and `en-GB` supported: no exact tag, so a current `en_US` gives
  // `en-US`. A current `de_DE` fails this test, and the sorted search gives `en-GB`.
  if (canonicallyEqual(languageOf(currentTag), wantedLanguage)) {
    if (auto current = firstWithTag(supported, currentTag)) return current;
  }
  return firstOfLanguageByTag(supported, wantedLanguage);
}

std::unique_ptr<platform::SpeechRecognizer> recognizer(std::string_view requested) {
  platform::SpeechRecognition& speech = platform::speechRecognition();
  // A platform that gives no set offers nothing.
  std::vector<platform::Locale> supported =
      speech.supportedLocales().value_or(std::vector<platform::Locale>{});
  std::string currentIdentifier = platform::currentLocale().identifier();
  std::optional<platform::Locale> chosen = chooseLocale(requested, supported, currentIdentifier);
  if (!chosen) return nullptr;
  return speech.makeRecognizer(*chosen);
}

}  // namespace tarnwick::speech
