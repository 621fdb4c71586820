#include "events.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/full_write.h"

namespace tarnwick::speech {
namespace {

// Guards standard output and the exit. Never destroyed: threads may still be
// waiting on it when the process ends.
std::mutex& outputLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// The caller holds outputLock(). Straight to the descriptor rather than
// through stdio: stdio gives up on a write that is cut short or refused (a
// non-blocking pipe that is full) and leaves the host a line in part. A host
// that has closed its end of the pipe makes the write fail (SIGPIPE is ignored
// at start-up); there is no one left to tell, and the run carries on.
void writeLine(const std::string& line) { (void)platform::writeFully(STDOUT_FILENO, line + "\n"); }

void writeEvent(const Event& event) {
  if (auto line = eventLine(event)) writeLine(*line);
}

// Leaves without running exit handlers or static destructors: other threads
// (the command reader, prompt answers, the recognizer, the audio thread) are
// still running and may be using those objects.
[[noreturn]] void exitNow() {
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

std::optional<std::string> eventLine(const Event& event) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : event) object[key] = value;
  try {
    // Compact, with characters outside ASCII written as UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void emit(const Event& event) {
  std::optional<std::string> line = eventLine(event);
  if (!line) return;
  std::lock_guard<std::mutex> hold(outputLock());
  writeLine(*line);
}

void end(std::optional<std::string> error) {
  outputLock().lock();  // held until the process is gone
  if (error) writeEvent({{"type", "error"}, {"error", *error}});
  writeEvent({{"type", "end"}});
  exitNow();
}

void endWithoutEvent(const std::function<void()>& lastStep) {
  outputLock().lock();  // held until the process is gone
  if (lastStep) lastStep();
  exitNow();
}

}  // namespace tarnwick::speech
