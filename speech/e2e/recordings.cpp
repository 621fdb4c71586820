/*
 * Finds test recordings on disk and pairs each with the words spoken in it. The LibriVox list is
 * read from its transcription file again on every lookup, and a lookup by suffix returns the first
 * name that ends with it.
 */
#include "e2e/recordings.h"

#include <fstream>
#include <sstream>

namespace tarnwick::speech::e2e {

namespace {
const std::string kFolder = std::string(TARNWICK_POCKETSPHINX_TESTDATA) + "/librivox/";
}

std::vector<Recording> librivoxRecordings() {
  // Lines read "<s> words ... </s> (name)".
  std::vector<Recording> recordings;
  std::ifstream file(kFolder + "transcription");
  for (std::string line; std::getline(file, line);) {
    // For "<s> go on </s> (x-01)" the last parentheses give the name "x-01", and the words before
    // them, without the markers, give "go on". Lines without such a pair are skipped.
    const size_t open = line.rfind('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    Recording recording;
    recording.name = line.substr(open + 1, close - open - 1);
    recording.path = kFolder + recording.name + ".wav";
    std::istringstream words(line.substr(0, open));
    for (std::string word; words >> word;) {
      if (word == "<s>" || word == "</s>") continue;
      if (!recording.transcript.empty()) recording.transcript += ' ';
      recording.transcript += word;
    }
    recordings.push_back(std::move(recording));
  }
  return recordings;
}

Recording librivoxRecording(const std::string& suffix) {
  for (Recording& recording : librivoxRecordings()) {
    // The length is checked first because the unsigned subtraction would wrap for a name shorter
    // than the suffix.
    if (recording.name.size() >= suffix.size() &&
        recording.name.compare(recording.name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return recording;
    }
  }
  // No match gives a Recording with empty fields.
  return {};
}

Recording goForwardRecording() {
  return Recording{.name = "goforward",
                   .path = std::string(TARNWICK_POCKETSPHINX_TESTDATA) + "/goforward.raw",
                   .transcript = "go forward ten meters"};
}

}  // namespace tarnwick::speech::e2e
