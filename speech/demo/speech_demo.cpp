// Dictates recordings through a virtual microphone into tarnwick-speech and
// prints its events as a host receives them.
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/hub_cache.h"
#include "e2e/recordings.h"
#include "e2e/virtual_microphone.h"
#include "testing/child_process.h"

int main() {
  using namespace tarnwick::speech::e2e;
  using tarnwick::speech::testing::ChildExit;
  using tarnwick::speech::testing::ChildProcess;
  // Comes before the helper, which needs the address of this sound server in its environment.
  VirtualMicrophone microphone;
  if (!microphone.ready()) {
    std::fprintf(stderr, "the sound server did not start:\n%s\n", microphone.daemonLog().c_str());
    return 1;
  }
  const std::vector<Recording> recordings = {goForwardRecording(), librivoxRecording("0920"),
                                             librivoxRecording("0930")};
  std::printf("$ PULSE_SERVER=%s tarnwick-speech en-US\n", microphone.serverAddress().c_str());
  std::printf("(the microphone plays:");
  for (const Recording& recording : recordings)
    std::printf(" \"%s\"", recording.transcript.c_str());
  std::printf(")\n");
  std::fflush(stdout);

  ChildProcess helper({TARNWICK_SPEECH_PATH, "en-US"},
                      {{"PULSE_SERVER", microphone.serverAddress()},
                       {"HOME", microphone.clientHome()},
                       {"HF_HUB_CACHE", userHubCache().string()}});
  // The play() calls only queue the sound; the loop further down prints while it is being played.
  microphone.play(roomTone(0.5, microphone.format()));
  for (const Recording& recording : recordings) {
    microphone.play(readWave(recording.path, microphone.format()));
    // Room tone after each recording, the last one included, leaves the helper time to close an
    // utterance before the next begins or "stop" is sent.
    microphone.play(roomTone(1.5, microphone.format()));
  }
  // Print each line as it comes, until the microphone has played everything.
  size_t printed = 0;
  // `printed` lives outside the lambda, so each call goes on after the last line shown. The times
  // count from the helper's start.
  auto printNew = [&] {
    const auto lines = helper.lines();
    for (; printed < lines.size(); ++printed) {
      const double seconds =
          std::chrono::duration<double>(lines[printed].at - helper.startedAt()).count();
      std::printf("%6.2f s  %s\n", seconds, lines[printed].text.c_str());
    }
    std::fflush(stdout);
  };
  while (!microphone.waitUntilPlayed(0.05)) printNew();
  // Shows what came during the last wait, so that those lines stand above the "stop" line.
  printNew();
  const double stopAt = std::chrono::duration<double>(Clock::now() - helper.startedAt()).count();
  std::printf("%6.2f s  (host sends \"stop\")\n", stopAt);
  helper.sendLine("stop");
  // The lines that answer "stop" are printed only after the helper has ended, so that none is left
  // out.
  helper.waitForLine("\"end\"", 10);
  const ChildExit exit = helper.wait(10);
  printNew();
  std::printf("exit status %d\n", exit.status);
  // Succeeds only if the helper ended by itself within the wait and with status 0.
  return exit.exited && exit.status == 0 ? 0 : 1;
}
