#pragma once

#include <string>
#include <vector>

// The process-wide values of a run. Set during start-up on the main thread
// before any other thread of the helper exists, never freed.
namespace tarnwick::speech {

class Session;

// The longest wait, in seconds, between a "stop" command and the forced end of the run.
extern double finalResultTimeout;

// The command line as the process received it, program path first.
extern std::vector<std::string> arguments;

// The one capture session; after the command reader starts it is only used
// from blocks on the main queue.
extern Session* session;

// The start-up sequence; hands the main thread to the main queue for good.
[[noreturn]] void runHelper(int argc, char** argv);

}  // namespace tarnwick::speech
