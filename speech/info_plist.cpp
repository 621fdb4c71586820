// The information property list carried inside the executable, in an ELF
// section of its own. It names the bundle and gives the texts that the
// permission prompts for speech recognition and the microphone show.
//
// This file is compiled into each executable itself (not into a library), so
// the linker always keeps it; `used` keeps the compiler from dropping it.
#include <cstddef>

namespace {

constexpr char kInfoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>dev.tarnwick.speech</string>
	<key>CFBundleName</key>
	<string>Corvalet</string>
	<key>NSSpeechRecognitionUsageDescription</key>
	<string>Corvalet turns what you say into text for dictation and voice calls with your bots.</string>
	<key>NSMicrophoneUsageDescription</key>
	<string>Corvalet uses the microphone for dictation and voice calls with your bots.</string>
</dict>
</plist>
)";

// The section holds the XML text alone, without the string's terminating NUL.
struct InfoPlistBytes {
  char text[sizeof kInfoPlist - 1];
};

constexpr InfoPlistBytes withoutTerminator() {
  InfoPlistBytes bytes{};
  for (std::size_t i = 0; i < sizeof bytes.text; ++i) bytes.text[i] = kInfoPlist[i];
  return bytes;
}

[[gnu::section(".tarnwick_info_plist"), gnu::used]] constexpr InfoPlistBytes kInfoPlistSection =
    withoutTerminator();

}  // namespace
