#pragma once

#include <optional>
#include <string>

namespace tarnwick::speech::testing {

// The bytes of the named section of a 64-bit little-endian ELF file, or
// nothing when the file is no such ELF file or has no such section.
std::optional<std::string> readElfSection(const std::string& path, const std::string& name);

}  // namespace tarnwick::speech::testing
