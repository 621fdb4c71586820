// Which Chinese script a line of text is in, told by Open Chinese Convert's
// character tables.
#pragma once

#include <string>

namespace tarnwick::ocr {

// True when more of the text's characters have a simplified form of their
// own (so are traditional) than a traditional one (so are simplified), and
// at least one does. Text the tables cannot be loaded for counts as not
// traditional.
bool readsAsTraditional(const std::string& text);

// Opens the tables now (they take some 25 ms), so that the first line to be
// told apart need not wait for them. Thread-safe; later calls do nothing.
void loadChineseScriptTables();

}  // namespace tarnwick::ocr
