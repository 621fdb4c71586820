// The Linux platform: its recognizer (Tesseract) always takes part in
// choosing among the requested languages, so detection counts as offered.
#include "platform/system_version.h"

namespace tarnwick::ocr {

bool systemSupportsLanguageDetection() { return true; }

}  // namespace tarnwick::ocr
