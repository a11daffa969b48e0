// Resident-memory policies and the memory measurement of one prefill.
#include "ZIZEZUderar/factory/ModelContainer.h"
#include "ZIZEZUderar/factory/WiredMemory.h"
#include "ZIZEZUderar/testing/ByteTokenizer.h"
#include "ZIZEZUderar/testing/TinyCheckpoint.h"
#include "array/Ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace zizezuderar {
namespace {

TEST(WiredMemoryPolicyTest, LimitsAndAdmissions) {
  const WiredSumPolicy capped{100};
  EXPECT_EQ(capped.limit(10, {20, 30}), 60);
  EXPECT_EQ(capped.limit(50, {40, 30}), 100);
  EXPECT_TRUE(capped.canAdmit(10, {20, 30}, 40));
  EXPECT_FALSE(capped.canAdmit(10, {20, 30}, 41));
  EXPECT_TRUE(capped.canAdmit(10, {20, 30}, -5));  // a negative new size counts 0
  EXPECT_EQ((WiredSumPolicy{-5}.limit(10, {})), 0);
  EXPECT_EQ(WiredSumPolicy{}.limit(10, {20}), 30);  // well below the machine's memory

  EXPECT_EQ(WiredMaxPolicy{}.limit(10, {}), 10);
  EXPECT_EQ(WiredMaxPolicy{}.limit(10, {5, 70, 3}), 70);
  EXPECT_TRUE(WiredMaxPolicy{}.canAdmit(0, {}, 1 << 30));
  EXPECT_EQ(WiredFixedPolicy{-3}.limit(10, {20}), -3);

  const WiredBudgetPolicy budget(-10, 100, "b");
  EXPECT_EQ(budget.baseBytes(), 0);
  const WiredBudgetPolicy based(25, 100, "b");
  EXPECT_EQ(based.limit(10, {20}), 55);
  EXPECT_EQ(based.limit(60, {20}), 100);
  EXPECT_TRUE(based.canAdmit(10, {20}, 45));
  EXPECT_FALSE(based.canAdmit(10, {20}, 46));
  EXPECT_EQ(budget, based);
  EXPECT_NE(budget, WiredBudgetPolicy(0, 100, "other"));
}

TEST(WiredMemoryTuneTest, MeasuresOnePrefillOfASyntheticPrompt) {
  const testing::ByteTokenizer tokenizer({"a", "b", "ab"});
  EXPECT_TRUE(syntheticPromptTokens(0, tokenizer, "ab").empty());
  EXPECT_EQ(syntheticPromptTokens(3, tokenizer, "ab"), (std::vector<TokenId>{2, 2, 2}));

  auto model = std::make_shared<testing::TinyModel>(2, 7);
  const ModelContext context{ModelConfiguration::directory("/m/org/tiny"), model,
                             std::make_shared<testing::ByteTokenizer>(std::vector<std::string>(32, "x"))};
  GenerateParameters parameters;
  parameters.setPrefillStepSize(0);
  const WiredMemoryMeasurement measurement = tuneWiredMemory(context, 6, parameters, "x", true);
  EXPECT_EQ(measurement.weightBytes, (32 * 64 + 2 * (64 * 64 + 64) + 32 * 64) * 4);
  EXPECT_EQ(measurement.kvBytes, 0);  // the tiny model keeps no cache
  EXPECT_EQ(measurement.tokenCount, 6);
  EXPECT_EQ(measurement.prefillStepSize, 1);
  EXPECT_GE(measurement.peakActiveBytes, 0);
  EXPECT_EQ(measurement.totalBytes(), measurement.weightBytes + measurement.workspaceBytes);
}

// A sum policy that counts the admissions it refused.
struct CountingSumPolicy {
  WiredSumPolicy policy;
  std::shared_ptr<std::atomic<int>> refusals = std::make_shared<std::atomic<int>>(0);
  std::int64_t limit(std::int64_t baseline, const std::vector<std::int64_t>& sizes) const {
    return policy.limit(baseline, sizes);
  }
  bool canAdmit(std::int64_t baseline, const std::vector<std::int64_t>& sizes, std::int64_t newSize) const {
    const bool admitted = policy.canAdmit(baseline, sizes, newSize);
    if (!admitted) ++*refusals;
    return admitted;
  }
  bool operator==(const CountingSumPolicy& other) const { return policy == other.policy; }
};

TEST(WiredMemoryTicketTest, AGenerationWithATicketRunsOnceItsPolicyAdmitsIt) {
  nd::WiredMemoryManager manager;
  const CountingSumPolicy policy{WiredSumPolicy{100}};
  ModelContainer container(ModelContext{ModelConfiguration::directory("/m/org/tiny"),
                                        std::make_shared<testing::TinyModel>(2, 7),
                                        std::make_shared<testing::ByteTokenizer>(std::vector<std::string>(32, "x"))});
  GenerateParameters parameters;
  parameters.maxTokens = 3;
  parameters.temperature = 0;

  // Another piece of work holds 60 of the 100 bytes.
  std::promise<void> release;
  std::promise<void> holding;
  std::thread holder([&] {
    nd::WiredMemoryTicket(60, policy, manager).withWiredLimit([&] {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();

  auto run = container.generate(LMInput(nd::fromVector(std::vector<std::int64_t>{1, 2}, {2}), std::nullopt),
                                parameters, nd::WiredMemoryTicket(50, policy, manager));
  while (policy.refusals->load() == 0) std::this_thread::yield();
  EXPECT_EQ(manager.activeTicketCount(), 1u) << "the generation waits for room";
  release.set_value();
  holder.join();
  std::optional<GenerateCompletionInfo> info;
  while (auto event = run.stream->next()) {
    if (auto completion = event->info()) info = *completion;
  }
  ASSERT_TRUE(info);
  EXPECT_EQ(info->generationTokenCount, 3);
  run.task.value();
  EXPECT_EQ(manager.activeTicketCount(), 0u);
}

}  // namespace
}  // namespace zizezuderar
