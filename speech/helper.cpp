// Start-up of the speech helper: the argument, the recognizer, the command
// reader and the authorization chain, then the main queue for good.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "command_reader.h"
#include "events.h"
#include "locale_resolution.h"
#include "platform/main_queue.h"
#include "platform/microphone_authorization.h"
#include "platform/speech_recognition.h"
#include "process.h"
#include "session.h"

namespace tarnwick::speech {

double finalResultTimeout = 0;
std::vector<std::string> arguments;
Session* session = nullptr;

namespace {

// Calls `completion` with true when speech recognition is authorized: at once
// when the status is known, else with the prompt's answer on the platform's
// answering thread. The answer decides; the status is not read again.
void authorizeSpeech(std::function<void(bool)> completion) {
  platform::SpeechRecognition& speech = platform::speechRecognition();
  int status = speech.authorizationStatus();
  if (status != platform::kSpeechNotDetermined) {
    completion(status == platform::kSpeechAuthorized);
    return;
  }
  speech.requestAuthorization([completion = std::move(completion)](int answered) {
    completion(answered == platform::kSpeechAuthorized);
  });
}

// The same for the microphone; the granted flag goes straight to `completion`.
void authorizeMicrophone(std::function<void(bool)> completion) {
  platform::MicrophoneAuthorization& microphone = platform::microphoneAuthorization();
  int status = microphone.authorizationStatus();
  if (status != platform::kMicrophoneNotDetermined) {
    completion(status == platform::kMicrophoneAuthorized);
    return;
  }
  microphone.requestAccess(std::move(completion));
}

// Speech recognition first, then the microphone. A refusal ends the run on
// the thread that learns of it; with both granted, capture starts from the
// main queue, also when both were already granted and this runs synchronously.
void runAuthorizationChain(std::shared_ptr<platform::SpeechRecognizer> recognizer) {
  authorizeSpeech([recognizer](bool speechAllowed) {
    if (!speechAllowed) speech::end("not-allowed");
    authorizeMicrophone([recognizer](bool microphoneAllowed) {
      if (!microphoneAllowed) speech::end("not-allowed");
      platform::mainQueue().post([recognizer] { session->start(recognizer); });
    });
  });
}

}  // namespace

void runHelper(int argc, char** argv) {
  // Each event reaches the host at its line feed. A host that closes its end
  // of the pipe must not turn the exit status into a signal death.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::signal(SIGPIPE, SIG_IGN);

  finalResultTimeout = 4.0;

  arguments.assign(argv, argv + argc);
  if (arguments.size() != 2) speech::end("language-not-supported");

  std::shared_ptr<platform::SpeechRecognizer> chosen = recognizer(arguments[1]);
  if (!chosen) speech::end("language-not-supported");
  if (!chosen->isAvailable()) speech::end("service-not-allowed");

  session = new Session();

  std::thread(commandReader).detach();
  runAuthorizationChain(std::move(chosen));
  platform::mainQueue().run();
  std::abort();  // run() never returns
}

}  // namespace tarnwick::speech
