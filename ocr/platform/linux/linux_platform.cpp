// The Linux platform of the OCR helper: Leptonica decodes the image
// (leptonica_image_decoder.cpp), Tesseract recognizes its text
// (tesseract_text_recognizer.cpp), and this file gives the system's feature
// level. Tesseract always takes part in choosing among the requested
// languages, so language detection counts as offered.
#include "platform/system_version.h"

namespace tarnwick::ocr {

bool systemSupportsLanguageDetection() { return true; }

}  // namespace tarnwick::ocr
