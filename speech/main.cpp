/*
 * Hands the command line to `runHelper`, which does the process's work.
 */
#include "process.h"

int main(int argc, char** argv) { tarnwick::speech::runHelper(argc, argv); }
