#include "Quib/varo/ModelCatalog.h"
#include "Quib/varo/VaroRecords.h"

#include <gtest/gtest.h>

namespace quib::Varo {
namespace {

TEST(VaroPricing, EveryModelIdFindsAPriceByNameOrPrefix) {
  const std::vector<std::pair<std::string, ModelPricing>> cases{
      {"mistral-small-latest", {0.000015, 0.00006}},
      {"mistral-small-2409", {0.000015, 0.00006}},
      {"mistral-large-2411", {0.000136, 0.000418}},
      {"mistral-tiny", {0.000025, 0.000025}},
      {"mistral-tiny-2", {0.00015, 0.00075}},
      {"tinker://run/checkpoint", {0.0001, 0.0003}},
      {"Mistral-small", {0.00015, 0.00075}},
      {"", {0.00015, 0.00075}},
  };
  for (const auto& [model, price] : cases) EXPECT_EQ(ModelCatalog::pricing(model), price) << model;
}

TEST(VaroPricing, TheLedgerPricesEachCallAndCountsItsTokens) {
  TokenLedger ledger;
  ledger.record("mistral-large-4", 1000, 500);
  ledger.record("mistral-large-4", 10, 5);
  ASSERT_EQ(ledger.lines.size(), 2u);
  EXPECT_DOUBLE_EQ(ledger.lines[0].credits, 0.345);
  EXPECT_EQ(ledger.lines[0].model, "mistral-large-4");
  EXPECT_EQ(ledger.totalTokens(), 1515);
  EXPECT_EQ(TokenLedger{}.totalTokens(), 0);
}

TEST(VaroPricing, AStreamedPromptIsEstimatedFromItsStringContents) {
  using Messages = std::vector<nlohmann::json>;
  const std::vector<std::pair<Messages, std::int64_t>> cases{
      {{{{"role", "user"}, {"content", "abc"}}, {{"content", "defgh"}}}, 2},
      {{}, 1},
      {{{{"content", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}}}, 4},
      {{{{"content", nlohmann::json::array({"parts"})}}, {{"content", "12345678"}}}, 2},
  };
  for (const auto& [messages, tokens] : cases) {
    EXPECT_EQ(StreamBilling::estimatedPromptTokens(messages), tokens) << nlohmann::json(messages).dump();
  }
}

}  // namespace
}  // namespace quib::Varo
