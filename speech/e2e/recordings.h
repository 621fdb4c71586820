#pragma once

#include <string>
#include <vector>

namespace tarnwick::speech::e2e {

// A recording of Debian's pocketsphinx-testdata with its reference transcript.
struct Recording {
  std::string name;  // "sense_and_sensibility_01_austen_64kb-0880"
  std::string path;
  std::string transcript;  // lower case, without the sentence markers
};

// The LibriVox recordings in the order of their transcription file.
std::vector<Recording> librivoxRecordings();
// One of them by the last part of its name ("0880").
Recording librivoxRecording(const std::string& suffix);
// "go forward ten meters", the test recording of a spoken number.
Recording goForwardRecording();

}  // namespace tarnwick::speech::e2e
