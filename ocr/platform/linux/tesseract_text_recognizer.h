// Pieces of the Tesseract backend that are worth testing on their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/text_recognition.h"

namespace tarnwick::ocr {

struct ModelSelection {
  std::string models;  // Tesseract's "+"-joined list, in priority order
  std::optional<RecognitionError> error;
};

// Maps recognition languages ("zh-Hans", "zh-Hant", "en-US") to the models
// installed in `modelDirectory`; the error names the first language that is
// unknown or whose model is missing.
ModelSelection selectModels(const std::vector<std::string>& languages,
                            const std::string& modelDirectory);

}  // namespace tarnwick::ocr
