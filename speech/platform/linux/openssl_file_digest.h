#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::speech::platform {

// The SHA-256 of a file's bytes in lower-case hex (OpenSSL's libcrypto), read
// in pieces so that a large model never sits in memory twice; nullopt when it
// cannot be read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& file);

}  // namespace tarnwick::speech::platform
