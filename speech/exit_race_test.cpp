// Ways out that meet on different threads: a refusal at a prompt, answered on
// the platform's thread, against the end of input or the finishing timer of a
// "stop", both handled on the main queue. Exactly one may win: no line written
// in part, nothing after "end", exit status 0, and no crash while other
// threads still run.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "testing/events.h"
#include "testing/helper_process.h"

namespace tarnwick::speech {
namespace {

using namespace testing;
using nlohmann::json;

struct RaceKind {
  const char* name;
  json scenario;
  const char* input;  // written before standard input is closed
};

TEST(ExitRace, ExactlyOneWayOutWinsInEveryRun) {
  const std::vector<RaceKind> kinds{
      {"SpeechRefusalAgainstEndOfInput",
       {{"speechAuthorization", {{"status", 0}, {"prompt", {{"answer", 1}, {"delayMs", 0}}}}}},
       ""},
      {"MicrophoneRefusalAgainstEndOfInput",
       {{"microphoneAuthorization",
         {{"status", 0}, {"prompt", {{"granted", false}, {"delayMs", 0}}}}}},
       ""},
      {"RefusalAgainstStopsAndEndOfInput",
       {{"speechAuthorization", {{"status", 0}, {"prompt", {{"answer", 2}, {"delayMs", 1}}}}}},
       "stop\nstop\nstop\n"},
  };
  constexpr int kRuns = 180;
  constexpr size_t kAtOnce = 8;
  const Events refused{errorEvent("not-allowed"), endEvent()};
  int refusalsWon = 0;
  int endOfInputWon = 0;

  std::deque<std::unique_ptr<HelperProcess>> running;
  auto finishOldest = [&] {
    Outcome outcome = running.front()->wait();
    running.pop_front();
    ASSERT_TRUE(followsProtocol(outcome));
    EXPECT_EQ(outcome.stderrText, "");
    Events events = outcome.events();
    if (events.empty()) {
      ++endOfInputWon;
    } else {
      EXPECT_EQ(events, refused);
      ++refusalsWon;
    }
  };
  for (int run = 0; run < kRuns && !HasFatalFailure(); ++run) {
    const RaceKind& kind = kinds[run % kinds.size()];
    auto helper = std::make_unique<HelperProcess>(kind.scenario, std::vector<std::string>{"en-US"});
    helper->send(kind.input);
    helper->closeStdin();
    running.push_back(std::move(helper));
    if (running.size() >= kAtOnce) finishOldest();
  }
  while (!running.empty() && !HasFatalFailure()) finishOldest();
  RecordProperty("refusalsWon", refusalsWon);
  RecordProperty("endOfInputWon", endOfInputWon);
  std::cout << "refusal won " << refusalsWon << " times, the end of input " << endOfInputWon
            << " times\n";
}

// A "stop" during the speech prompt arms the 4 s timer; the prompt refuses
// close to the moment it fires, a little before in some runs and a little
// after in others. The runs all wait for the timer together.
TEST(ExitRace, ARefusalAgainstTheFinishingTimerOfAStop) {
  const Events refused{errorEvent("not-allowed"), endEvent()};
  const Events timedOut{endEvent()};
  std::vector<std::unique_ptr<HelperProcess>> running;
  for (int delayMs = 3980; delayMs <= 4020; delayMs += 2) {
    json scenario{{"speechAuthorization",
                   {{"status", 0}, {"prompt", {{"answer", 1}, {"delayMs", delayMs}}}}}};
    running.push_back(std::make_unique<HelperProcess>(scenario, std::vector<std::string>{"en-US"}));
    running.back()->send("stop\n");
  }
  int refusalsWon = 0;
  int timerWon = 0;
  for (auto& helper : running) {
    Outcome outcome = helper->wait();
    ASSERT_TRUE(followsProtocol(outcome));
    EXPECT_EQ(outcome.stderrText, "");
    Events events = outcome.events();
    if (events == timedOut) {
      ++timerWon;
    } else {
      EXPECT_EQ(events, refused);
      ++refusalsWon;
    }
  }
  RecordProperty("refusalsWon", refusalsWon);
  RecordProperty("timerWon", timerWon);
  std::cout << "refusal won " << refusalsWon << " times, the timer " << timerWon << " times\n";
}

}  // namespace
}  // namespace tarnwick::speech
