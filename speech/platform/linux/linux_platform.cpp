// The Linux platform: which backend answers each service of the helper.
// Neural models from the Hugging Face hub's cache recognize speech, and
// PocketSphinx the locales none of them speaks, PulseAudio's client library (also served by
// PipeWire's pulse server) captures the microphone and gates its use, the
// POSIX environment gives the locale, and the system version is fixed.
//
// Each service is created on first use and never destroyed: threads of the
// engines may still use them while the process exits.
#include "platform/linux/linux_system_version.h"
#include "platform/linux/neural_models.h"
#include "platform/linux/neural_speech_recognition.h"
#include "platform/linux/pocketsphinx_speech_recognition.h"
#include "platform/linux/posix_current_locale.h"
#include "platform/linux/pulseaudio_audio_engine.h"
#include "platform/linux/pulseaudio_connection.h"
#include "platform/linux/pulseaudio_microphone_authorization.h"

namespace tarnwick::speech::platform {

SpeechRecognition& speechRecognition() {
  static auto* fallback = new PocketSphinxSpeechRecognition(TARNWICK_POCKETSPHINX_MODELDIR);
  static auto* recognition = new NeuralSpeechRecognition(hubCacheFolder(), *fallback);
  return *recognition;
}

std::unique_ptr<AudioEngine> makeAudioEngine() { return std::make_unique<PulseAudioEngine>(); }

MicrophoneAuthorization& microphoneAuthorization() {
  static auto* authorization =
      new PulseAudioMicrophoneAuthorization(PulseAudioConnection::shared());
  return *authorization;
}

CurrentLocale& currentLocale() {
  static auto* locale = new PosixCurrentLocale();
  return *locale;
}

SystemVersion& systemVersion() {
  static auto* version = new LinuxSystemVersion();
  return *version;
}

}  // namespace tarnwick::speech::platform
