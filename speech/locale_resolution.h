#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/speech_recognition.h"

// Which of the recognizer's supported locales serves a requested language tag.
// The choice never switches language: it is a locale of the requested language
// or nothing.
namespace tarnwick::speech {

// The comparable form of a locale identifier or requested tag: every "_" turned
// into "-", then lower-cased with the Unicode default mapping.
std::string tag(std::string_view identifier);
inline std::string tag(const platform::Locale& locale) { return tag(locale.identifier); }

// The first non-empty piece of the text split at "-" and "_", lower-cased; the
// empty text when there is none.
std::string languageOf(std::string_view text);

// The supported locale for `requested`: the exact tag, else the user's current
// locale when it has the requested language, else the locale of that language
// whose tag sorts first. Earlier entries win among equal tags.
std::optional<platform::Locale> chooseLocale(std::string_view requested,
                                             const std::vector<platform::Locale>& supported,
                                             std::string_view currentIdentifier);

// The recognizer for the requested tag, made by the linked platform for the
// chosen locale, or null when nothing fits. Main thread only; writes nothing.
std::unique_ptr<platform::SpeechRecognizer> recognizer(std::string_view requested);

}  // namespace tarnwick::speech
