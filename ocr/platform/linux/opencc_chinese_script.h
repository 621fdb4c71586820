// The character tables of the two Chinese scripts, from Open Chinese
// Convert.
#pragma once

#include <string>

namespace tarnwick::ocr {

// The text with its traditional characters in their simplified forms.
std::string simplifiedFormsOf(const std::string& text);

// The text with its simplified characters in their traditional forms, as
// Taiwan writes them (phrases decide between forms where one simplified
// character stands for several).
std::string traditionalFormsOf(const std::string& text);

// Opens the tables now (they take some 25 ms), so that the first line to be
// converted need not wait for them. Thread-safe; later calls do nothing.
// Text the tables cannot be loaded for is returned as it is.
void loadChineseScriptTables();

}  // namespace tarnwick::ocr
