#include "Quib/testing/CoreHome.h"
#include "Quib/varo/Royalty.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quib::Varo {
namespace {

using ::testing::HasSubstr;

const auto kN1 = *platform::ids::Uuid::parse("aaaaaaaa-0000-0000-0000-000000000001");
const auto kN2 = *platform::ids::Uuid::parse("aaaaaaaa-0000-0000-0000-000000000002");

Partition partition(std::string id, std::string documentId, std::string text, std::string ownerId) {
  Partition p;
  p.id = std::move(id);
  p.documentId = std::move(documentId);
  p.text = std::move(text);
  p.ownerId = std::move(ownerId);
  return p;
}

const Owner* find(const Contribution& contribution, const std::string& lattixId,
                  const std::optional<std::string>& ownerId) {
  for (const auto& owner : contribution.owners) {
    if (owner.lattixId == lattixId && owner.ownerId == ownerId) return &owner;
  }
  return nullptr;
}

TEST(VaroRoyalty, DocumentsWeighByTheirPiecesAndOwnersShareByWeight) {
  const std::vector<Partition> partitions{
      partition("p1", "d1", "a b c", "alice"),
      partition("p2", "d1", "x", "alice"),
      partition("p3", "d2", "a  b", ""),
      partition("p4", "d3", "", ""),
  };
  const auto contribution = royalty(partitions, {{"p1", kN1}, {"p3", kN2}, {"p4", kN2}}, {});
  ASSERT_EQ(contribution.owners.size(), 2u);
  const auto* alice = find(contribution, "AAAAAAAA-0000-0000-0000-000000000001", "alice");
  const auto* node = find(contribution, "AAAAAAAA-0000-0000-0000-000000000002", std::nullopt);
  ASSERT_TRUE(alice && node);
  EXPECT_DOUBLE_EQ(alice->royalty, 0.5);
  EXPECT_EQ(alice->influence, (std::map<std::string, double>{{"d1", 1.0}}));
  EXPECT_DOUBLE_EQ(node->royalty, 0.5) << "\"a  b\" weighs 3 and an empty text 1";
  EXPECT_EQ(node->influence, (std::map<std::string, double>{{"d2", 0.75}, {"d3", 0.25}}));
  EXPECT_EQ(node->documentIds, (std::vector<std::string>{"d2", "d3"}));
  EXPECT_EQ(contribution.totalCost, 0);
  EXPECT_FALSE(contribution.spenderId);

  // Co-owners split a document's weight; one without a partition of its
  // own has no node.
  const auto shared = royalty({partition("p1", "d", "1 2 3 4 5 6 7 8 9 10", "a")}, {{"p1", kN1}}, {{"d", {"a", "b"}}});
  ASSERT_EQ(shared.owners.size(), 2u);
  EXPECT_DOUBLE_EQ(find(shared, kN1.text(), "a")->royalty, 0.5);
  EXPECT_DOUBLE_EQ(find(shared, "", "b")->royalty, 0.5);

  EXPECT_TRUE(royalty({}, {}, {}).owners.empty());
}

Contribution oneOwner(double royaltyShare = 1.0) {
  Contribution contribution;
  Owner owner;
  owner.lattixId = "N1";
  owner.ownerId = "alice";
  owner.documentIds = {"d1"};
  owner.influence = {{"d1", 1.0}};
  owner.royalty = royaltyShare;
  contribution.owners = {owner};
  return contribution;
}

TEST(VaroRoyalty, ATurnIsPricedAndReportedInThreeSections) {
  quib::testing::CoreHome home;
  QuibRequest request;
  request.ownerId = "bob";
  request.requestID = "req-1";
  const TokenLedger ledger{{{"mistral-large-4", 1000, 500, 10.0}}};
  const auto priced =
      priceContribution(oneOwner(), ledger, ServiceChargeStrategy::chatService(), ServiceChargeStrategy::chatServiceLoad,
                        request, home.logger());
  EXPECT_DOUBLE_EQ(priced.owners[0].earning, 10.0);
  EXPECT_DOUBLE_EQ(priced.totalPayout, 10.0);
  EXPECT_DOUBLE_EQ(priced.serviceCharge, 2.3);
  EXPECT_DOUBLE_EQ(priced.totalCost, 12.3);
  EXPECT_EQ(priced.ledger, ledger);
  EXPECT_EQ(priced.spenderId, "bob");

  const std::string rule = "  \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                           "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80";
  const auto lines = home.logLines();
  EXPECT_THAT(lines, HasSubstr("\nToken Ledger (1 call):\n"
                               "  [mistral-large-4     ]  prompt=1000    completion=500     \xe2\x86\x92  10.0000cr  "
                               "($0.100000)\n" +
                               rule + "\n  Total  1500 tokens  \xe2\x86\x92  10.0000cr  ($0.100000)"));
  EXPECT_THAT(lines, HasSubstr("\nCost Breakdown:\n"
                               "  LLM Cost      :  10.0000cr     ($0.100000)\n"
                               "  Service Charge:  2.3000cr      ($0.023000)  [20.0% \xc3\x97 1.15\xc3\x97 surge]\n" +
                               rule + "\n  Total Cost    :  12.3000cr     ($0.123000)"));
  EXPECT_THAT(lines, HasSubstr("\nOwner Payouts (1 owner):\n"
                               "  alice                           100.00%  \xe2\x86\x92  10.0000cr     ($0.100000)\n" +
                               rule + "\n  Total Payout  :  10.0000cr     ($0.100000)"));
  EXPECT_THAT(home.eventLines(), HasSubstr(R"("service":"Varo","event":"Cost Breakdown","requestId":"req-1")"));
}

TEST(VaroRoyalty, TheServiceChargeFollowsItsStrategyAndLoad) {
  quib::testing::CoreHome home;
  const TokenLedger ledger{{{"a-model-name-longer-than-twenty", 1234567, 0, 2.0}}};
  struct Case {
    ServiceChargeStrategy strategy;
    std::int64_t load;
    double charge;
    std::string bracket;
  };
  const std::vector<Case> cases{
      {ServiceChargeStrategy::fixedAmount(5), 1, 5.0, "[fixed(5.0000cr) \xc3\x97 1.00\xc3\x97 surge]"},
      {ServiceChargeStrategy::percentage(0.2), 7, 0.4, "[20.0% \xc3\x97 1.00\xc3\x97 surge]"},
      {ServiceChargeStrategy::chatService(), 20, 1.0, "[20.0% \xc3\x97 2.50\xc3\x97 surge]"},
      {ServiceChargeStrategy::chatService(), 0, 0.4, "[20.0% \xc3\x97 1.00\xc3\x97 surge]"},
  };
  for (const auto& c : cases) {
    const auto priced = priceContribution(oneOwner(), ledger, c.strategy, c.load, std::nullopt, home.logger());
    EXPECT_DOUBLE_EQ(priced.serviceCharge, c.charge) << c.bracket;
    EXPECT_FALSE(priced.spenderId);
    EXPECT_THAT(home.logLines(), HasSubstr(c.bracket));
  }
  EXPECT_THAT(home.logLines(), HasSubstr("  [a-model-name-longer-]  prompt=123456  completion=0     "));

  const auto before = home.logLines();
  EXPECT_EQ(priceContribution(oneOwner(), {}, ServiceChargeStrategy::chatService(), 1, std::nullopt, home.logger()),
            oneOwner());
  EXPECT_EQ(home.logLines(), before) << "an empty ledger prices and reports nothing";
}

TEST(VaroRoyalty, DocumentsEarnByInfluenceExceptTheSpendersOwn) {
  Contribution contribution;
  Owner spender;
  spender.lattixId = "N1";
  spender.ownerId = "alice";
  spender.influence = {{"mine", 1.0}};
  spender.earning = 6;
  Owner other;
  other.lattixId = "N2";
  other.ownerId = "bob";
  other.influence = {{"q", 0.25}, {"r", 0.75}};
  other.earning = 4;
  Owner idle;
  idle.lattixId = "N3";
  idle.influence = {{"z", 1.0}};
  contribution.owners = {spender, other, idle};
  contribution.spenderId = "alice";
  EXPECT_EQ(documentEarnings(contribution), (std::map<std::string, double>{{"q", 1.0}, {"r", 3.0}}));

  // Without a spender, an owner without id is the spender's equal.
  contribution.spenderId.reset();
  contribution.owners[2].earning = 2;
  EXPECT_EQ(documentEarnings(contribution).count("z"), 0u);
  EXPECT_EQ(documentEarnings(contribution).at("mine"), 6.0);
}

TEST(VaroRoyalty, TheOwnersTextListsSharesHighestFirst) {
  Contribution contribution;
  EXPECT_EQ(contribution.ownersDebugDescription(), "Royalty Distribution:\n");
  auto a = oneOwner(0.25).owners[0];
  Owner b;
  b.lattixId = "N9";
  b.royalty = 0.75;
  b.earning = 0.0125;
  contribution.owners = {a, b};
  EXPECT_EQ(contribution.ownersDebugDescription(),
            "Royalty Distribution:\n  - N9: 75.00%  (0.0125cr)\n  - alice: 25.00%\n");
}

}  // namespace
}  // namespace quib::Varo
