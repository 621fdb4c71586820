// The running system's feature level.
//
// Contract: `systemSupportsLanguageDetection` tells whether the text
// recognizer of the running system offers automatic language detection (the
// feature level that started with macOS 13.0). It is a pure question: it may
// be asked any number of times from any thread, and always gives the same
// answer within one process.
#pragma once

namespace tarnwick::ocr {

bool systemSupportsLanguageDetection();

}  // namespace tarnwick::ocr
