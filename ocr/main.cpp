// tarnwick-ocr: prints the text lines of one image as a JSON array. Which
// recognizer answers is decided by the platform library linked in.
#include "ocr_run.h"

int main(int argc, char** argv) { return tarnwick::ocr::runOcr(argc, argv); }
