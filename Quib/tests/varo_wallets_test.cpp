#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quib {
namespace {

std::unique_ptr<QuibCore> coreIn(const quib::testing::CoreHome& home) {
  return std::make_unique<QuibCore>(kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()});
}

Varo::Owner owner(std::string lattixId, std::optional<std::string> ownerId, std::map<std::string, double> influence,
                  double royalty, double earning) {
  Varo::Owner made;
  made.lattixId = std::move(lattixId);
  made.ownerId = std::move(ownerId);
  for (const auto& [document, weight] : influence) made.documentIds.push_back(document);
  made.influence = std::move(influence);
  made.royalty = royalty;
  made.earning = earning;
  return made;
}

// Model cost 1, service charge 0.23; alice is the spender (0.6 of the
// turn, document P), bob earns 0.4 over Q and R.
Varo::Contribution workedExample() {
  Varo::Contribution contribution;
  contribution.owners = {owner("N1", "alice", {{"P", 1.0}}, 0.6, 0.6),
                         owner("N2", "bob", {{"Q", 0.5}, {"R", 0.5}}, 0.4, 0.4)};
  contribution.totalPayout = 1.0;
  contribution.serviceCharge = 0.23;
  contribution.totalCost = 1.23;
  contribution.ledger = Varo::TokenLedger{{{"m", 1, 1, 1.0}}};
  contribution.spenderId = "alice";
  return contribution;
}

TEST(VaroWallets, ABookedTurnDebitsTheSpenderAndCreditsTheOtherOwnersDocuments) {
  quib::testing::CoreHome home;
  auto core = coreIn(home);
  core->accumulateEarnings(workedExample(), {"N1", "N2"});

  const auto wallet = core->varoWallet("alice");
  EXPECT_NEAR(wallet.balance, 999'999.37, 1e-6);
  ASSERT_EQ(wallet.exchanges.size(), 1u);
  const auto& exchange = wallet.exchanges[0];
  EXPECT_EQ(exchange.id.size(), 36u);
  EXPECT_EQ(exchange.documentIds, (std::set<std::string>{"P", "Q", "R"}));
  EXPECT_EQ(exchange.payouts, (std::map<std::string, std::map<std::string, double>>{
                                  {"alice", {{"P", 0.0}}}, {"bob", {{"Q", 0.2}, {"R", 0.2}}}}));
  EXPECT_NEAR(exchange.netCost, 0.63, 1e-12);
  EXPECT_NEAR(exchange.selfReferentialSavings, 0.6, 1e-12);
  EXPECT_EQ(exchange.lattixIds, (std::vector<std::string>{"N1", "N2"}));

  auto stats = core->registryMutator().currentRegistry().value().documentStats;
  EXPECT_EQ(stats.count("P"), 0u) << "the spender earns nothing from their own document";
  EXPECT_NEAR(stats.at("Q").totalEarned, 0.2, 1e-12);

  // A second turn keeps the first; both survive a restart.
  core->accumulateEarnings(workedExample(), {"N1"});
  core.reset();
  auto restarted = coreIn(home);
  EXPECT_EQ(restarted->varoWallet("alice").exchanges.size(), 2u);
  EXPECT_NEAR(restarted->varoWallet("alice").balance, 999'998.74, 1e-6);
}

TEST(VaroWallets, TurnsWithoutSpenderOrCostBookNothing) {
  quib::testing::CoreHome home;
  auto core = coreIn(home);
  auto noSpender = workedExample();
  noSpender.spenderId.reset();
  auto free = workedExample();
  free.totalCost = 0;
  core->accumulateEarnings(noSpender, {});
  core->accumulateEarnings(free, {});
  EXPECT_FALSE(std::filesystem::exists(home.data() / "wallet_registry"));
  EXPECT_TRUE(core->varoWallet("alice").exchanges.empty());
  auto stats = core->registryMutator().currentRegistry().value().documentStats;
  EXPECT_NEAR(stats.at("P").totalEarned, 0.6, 1e-12) << "without a spender every owner earns";
}

TEST(VaroWallets, ExchangesPayOwnersWithoutIdUnderTheirNodeAndChargeOnlyTheServiceWithoutOwners) {
  auto contribution = workedExample();
  contribution.owners.push_back(owner("N3", std::nullopt, {{"S", 1.0}}, 0, 0.1));
  auto exchange = Varo::CreditExchange::make(contribution, {}, std::chrono::system_clock::now());
  EXPECT_NEAR(exchange.payouts.at("N3").at("S"), 0.1, 1e-12);
  EXPECT_NEAR(exchange.netCost, 0.73, 1e-12);

  contribution.owners.clear();
  exchange = Varo::CreditExchange::make(contribution, {}, std::chrono::system_clock::now());
  EXPECT_TRUE(exchange.payouts.empty());
  EXPECT_TRUE(exchange.documentIds.empty());
  EXPECT_DOUBLE_EQ(exchange.netCost, 0.23);
  EXPECT_DOUBLE_EQ(exchange.selfReferentialSavings, 1.0);

  Varo::WalletRegistry registry;
  registry.record(exchange, "Alice");
  registry.record(exchange, "alice");
  EXPECT_EQ(registry.wallets.size(), 2u) << "owner ids are compared exactly";
  EXPECT_DOUBLE_EQ(registry.wallets.at("Alice").balance, 1'000'000.0 - 0.23);
}

TEST(VaroWallets, AWalletIsCreatedOnceAndWrittenOnce) {
  quib::testing::CoreHome home;
  auto core = coreIn(home);
  core->varo().initializeWallet("carol");
  std::filesystem::remove(home.data() / "wallet_registry");
  core->varo().initializeWallet("carol");
  EXPECT_FALSE(std::filesystem::exists(home.data() / "wallet_registry")) << "an existing wallet is not written again";
  EXPECT_EQ(core->varoWallet("carol").balance, 1'000'000.0);
}

}  // namespace
}  // namespace quib
