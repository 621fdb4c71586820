// The installed helper when its neural model is damaged, missing in part or
// does not fit in memory, and when no installed model speaks the language
// asked for. Every such run ends as the protocol says: an "error" event and
// "end", exit status 0, and for a model that cannot be used one line on
// standard error that names the file and the command that fetches the model
// again. Nothing is played: the model fails before any audio would matter.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/hub_cache.h"
#include "e2e/virtual_microphone.h"
#include "testing/child_process.h"

namespace tarnwick::speech::e2e {
namespace {

using nlohmann::json;
using testing::ChildExit;
using testing::ChildProcess;
using testing::describe;
using testing::TimedLine;

std::vector<json> eventsOf(const ChildProcess& helper) {
  std::vector<json> events;
  for (const TimedLine& line : helper.lines())
    events.push_back(json::parse(line.text, nullptr, false));
  return events;
}

ChildProcess startHelper(const VirtualMicrophone& microphone, const std::filesystem::path& models,
                         const std::string& language = "en-US",
                         std::vector<std::string> prefix = {}) {
  prefix.push_back(TARNWICK_SPEECH_PATH);
  prefix.push_back(language);
  return ChildProcess(prefix, {{"PULSE_SERVER", microphone.serverAddress()},
                               {"HOME", microphone.clientHome()},
                               {"LANG", "C.UTF-8"},
                               {"HF_HUB_CACHE", models.string()}});
}

class ModelFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(microphone_.ready()) << microphone_.daemonLog();
    original_ = PrivateHubCache::bytesOf(kTestModel, "onnx/decoder_model_merged.onnx");
    ASSERT_FALSE(original_.empty()) << kTestModel << " is not in the hub's cache";
  }

  // The run ends by itself with `code` and "end"; standard error holds what
  // `stderrLine` says (exactly one line) or nothing.
  void expectEndedWith(ChildProcess& helper, const std::string& code,
                       const std::vector<std::string>& stderrHolds) {
    const ChildExit exit = helper.wait(30);
    ASSERT_TRUE(exit.exited) << "ended by a signal\n" << describe(helper);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(eventsOf(helper),
              (std::vector<json>{{{"type", "error"}, {"error", code}}, {{"type", "end"}}}))
        << describe(helper);
    const std::string stderrText = helper.stderrText();
    if (stderrHolds.empty()) {
      EXPECT_EQ(stderrText, "");
      return;
    }
    EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1) << stderrText;
    for (const std::string& part : stderrHolds) {
      EXPECT_NE(stderrText.find(part), std::string::npos)
          << "no \"" << part << "\" in " << stderrText;
    }
  }

  VirtualMicrophone microphone_;
  std::string original_;
};

struct Damage {
  const char* name;
  const char* file;
  // The file's new bytes from its original ones; null: the file is gone.
  std::optional<std::string> (*bytes)(const std::string& original);
};

std::optional<std::string> removed(const std::string&) { return std::nullopt; }
std::optional<std::string> truncated(const std::string& original) {
  return original.substr(0, original.size() / 3);
}
std::optional<std::string> bitFlipped(const std::string& original) {
  std::string bytes = original;
  bytes[bytes.size() / 2] ^= 0x10;  // inside the weights: the runtime would load it
  return bytes;
}
std::optional<std::string> notJson(const std::string&) { return std::string("{\"model\": [1, 2"); }
std::optional<std::string> empty(const std::string&) { return std::string(); }

TEST_F(ModelFaults, ADamagedModelFileEndsTheRunWithOneLineNamingItAndHowToFetchIt) {
  const Damage damages[] = {
      {"missing encoder", "onnx/encoder_model_quantized.onnx", removed},
      {"truncated decoder", "onnx/decoder_model_merged.onnx", truncated},
      {"bit-flipped decoder", "onnx/decoder_model_merged.onnx", bitFlipped},
      {"tokenizer that is no JSON", "tokenizer.json", notJson},
      {"empty configuration", "config.json", empty},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    PrivateHubCache models;
    const std::optional<std::string> bytes =
        damage.bytes(PrivateHubCache::bytesOf(kTestModel, damage.file));
    const std::filesystem::path file =
        models.addDamaged(kTestModel, damage.file, bytes ? &*bytes : nullptr);
    ASSERT_TRUE(models.complete());
    ChildProcess helper = startHelper(microphone_, models.path());
    expectEndedWith(helper, "service-not-allowed",
                    {file.string(), std::string("tarnwick-fetch-speech-model ") + kTestModel});
  }
}

TEST_F(ModelFaults, ALanguageNoInstalledModelSpeaksIsNotSupported) {
  PrivateHubCache models({kTestModel});
  for (const char* language : {"de-DE", "zh-CN", "ja"}) {
    SCOPED_TRACE(language);
    ChildProcess helper = startHelper(microphone_, models.path(), language);
    expectEndedWith(helper, "language-not-supported", {});
  }
}

// Address-space limits from below what the model needs to above it: each
// run ends by the protocol (dictation that never hears speech ends with
// "no-speech"; a model that does not fit with an error), never by a signal.
TEST_F(ModelFaults, AModelThatDoesNotFitInMemoryEndsTheRunByTheProtocol) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves its shadow memory first: under a limit on the
  // address space it cannot start, whatever the helper would do.
  GTEST_SKIP() << "address-space limits test nothing under AddressSanitizer";
#endif
  PrivateHubCache models({kTestModel});
  for (int megabytes : {300, 350, 400, 500, 600, 800}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
    ChildProcess helper =
        startHelper(microphone_, models.path(), "en-US",
                    {"/usr/bin/prlimit", "--as=" + std::to_string(megabytes << 20), "--"});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    helper.sendLine("stop");
    const ChildExit exit = helper.wait(15);
    ASSERT_TRUE(exit.exited) << "ended by a signal\n" << describe(helper);
    EXPECT_EQ(exit.status, 0);
    const std::vector<json> events = eventsOf(helper);
    ASSERT_FALSE(events.empty()) << describe(helper);
    EXPECT_EQ(events.back(), json({{"type", "end"}})) << describe(helper);
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].value("type", ""), i + 2 == events.size() ? "error" : "result")
          << describe(helper);
    }
  }
}

}  // namespace
}  // namespace tarnwick::speech::e2e
