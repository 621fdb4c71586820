// The real tarnwick-ocr when the machine's memory runs short: the engine
// throws where an allocation fails, at any point of loading its models or
// recognizing, and every run still ends with the answer or its failure line,
// never with an abort.
#include <gtest/gtest.h>

#include <string>

#include "testing/child_process.h"

namespace tarnwick::ocr {
namespace {

using testing::ChildResult;
using testing::HostConditions;

const std::string kOcr = TARNWICK_OCR;
const std::string kSamples = TARNWICK_OCR_SAMPLES;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitsWork = false;  // the allocator reserves terabytes
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

ChildResult runWithAddressSpace(std::uint64_t bytes, const std::string& sample) {
  HostConditions conditions;
  conditions.addressSpaceLimit = bytes;
  return testing::runChild(kOcr, {{kSamples + "/" + sample}, {}, "", false}, {}, conditions);
}

TEST(RealOcrOutOfMemory, FailsWithItsLineWhenTheEngineCannotLoad) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "address-space limits do not apply here";
  const ChildResult result = runWithAddressSpace(200 * kMiB, "english.png");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "Vision OCR failed: Not enough memory for text recognition\n");
}

// Limits around what loading the models and recognizing take (about 330 MiB
// of address space): whichever allocation fails, the run ends in its
// protocol.
TEST(RealOcrOutOfMemory, EndsWithTheAnswerOrTheFailureLineAtEveryLimit) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "address-space limits do not apply here";
  for (const std::uint64_t mib : {150, 250, 300, 320, 330, 340, 360}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    const ChildResult result = runWithAddressSpace(mib * kMiB, "simplified-chinese.png");
    EXPECT_EQ(result.signal, 0);
    if (result.exitStatus == 0) {
      EXPECT_EQ(result.standardError, "");
      EXPECT_TRUE(result.standardOutput.starts_with("[{")) << result.standardOutput;
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.standardOutput, "");
      EXPECT_EQ(result.standardError,
                "Vision OCR failed: Not enough memory for text recognition\n");
    }
  }
}

}  // namespace
}  // namespace tarnwick::ocr
