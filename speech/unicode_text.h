#pragma once

#include <string>
#include <string_view>

// Text comparison and case mapping as the helper needs them: texts are equal
// when they are canonically equivalent, ordered by the Unicode scalar values of
// their composed (NFC) forms, and lower-cased with the Unicode default mapping,
// which does not depend on any locale. All texts are UTF-8; ill-formed bytes
// count as U+FFFD.
namespace tarnwick::speech {

bool canonicallyEqual(std::string_view a, std::string_view b);

// True when `a` sorts before `b`.
bool canonicallyLess(std::string_view a, std::string_view b);

// True when `text` begins with the whole of `prefix`, compared in composed form.
bool canonicallyStartsWith(std::string_view text, std::string_view prefix);

std::string defaultLowerCased(std::string_view text);

}  // namespace tarnwick::speech
