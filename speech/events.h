#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

// The helper's standard output: one event per line, as compact JSON, and the
// ways the process ends.
//
// Every way out goes through one process-wide lock that is taken and never
// released: the first caller to take it is the one that ends the process, and
// no other thread can write a line, even in part, after it has started.
namespace tarnwick::speech {

// One event: string keys to string values; "type" is "result", "error" or "end".
using Event = std::map<std::string, std::string>;

// The event as one compact JSON line without its line feed, or nothing when it
// cannot be written as JSON (a value that is not well-formed UTF-8).
std::optional<std::string> eventLine(const Event& event);

// Writes the event and a line feed to standard output as one unit; drops it
// silently when it cannot be serialised. Safe from any thread.
void emit(const Event& event);

// The orderly way out: writes an "error" event when a code is given, then the
// "end" event, and ends the process with status 0. Safe from any thread; when
// two threads call it, or it meets endWithoutEvent(), exactly one of them
// writes and exits. Call it as speech::end(...): unqualified, a std::string
// argument would find std::end.
[[noreturn]] void end(std::optional<std::string> error);

// Ends the process with status 0 and writes nothing. `lastStep` runs once this
// way out has won, just before the exit (the run's last platform calls).
[[noreturn]] void endWithoutEvent(const std::function<void()>& lastStep);

}  // namespace tarnwick::speech
