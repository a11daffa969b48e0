#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quib {
namespace {

using platform::time::parseISO8601;

std::unique_ptr<QuibCore> coreIn(const quib::testing::CoreHome& home) {
  return std::make_unique<QuibCore>(kyr::StackMode::open(), nullptr, QuibCoreServices{.logger = home.logger()});
}

TEST(Wallets, ANewOwnerHasTheStartingBalanceAndWalletsSurviveARestart) {
  quib::testing::CoreHome home;
  auto core = coreIn(home);
  auto fresh = core->varoWallet("alice");
  EXPECT_EQ(fresh.ownerId, "alice");
  EXPECT_EQ(fresh.balance, 1'000'000.0);
  EXPECT_TRUE(fresh.exchanges.empty());
  EXPECT_FALSE(std::filesystem::exists(home.data() / "wallet_registry")) << "reading stores nothing";

  core->varo().initializeWallet("alice");
  core->varo().initializeWallet("Alice");
  EXPECT_TRUE(std::filesystem::exists(home.data() / "wallet_registry"));
  core.reset();

  auto restarted = coreIn(home);
  EXPECT_EQ(restarted->varoWallet("alice").balance, 1'000'000.0);
  EXPECT_EQ(restarted->varoWallet("Alice").ownerId, "Alice") << "owner ids differ by letter case";
}

std::string json(const auto& record) {
  return platform::json::encode(record, platform::json::WriteOptions{.dates = platform::json::DateStrategy::iso8601});
}

TEST(Wallets, AStoredWalletKeepsItsBookingsAndTransactions) {
  quib::testing::CoreHome home;
  const auto at = parseISO8601("2025-03-01T09:30:00Z").value();
  Varo::CreditExchange exchange{"E-1", at, {"P", "Q"}, 1.23, 0.23, {{"a", {{"P", 0.0}}}, {"b", {{"Q", 0.2}}}},
                                0.43, 0.8, {"N1"}};
  Varo::WalletRegistry stored{{{"alice", {"alice", 999'999.57, {exchange}, {{"T-1", "alice", 5.0, at}}}}}};
  FilePersistence("wallet_registry", home.logger().base()).write(stored);

  auto core = coreIn(home);
  core->varo().initializeWallet("alice");
  EXPECT_EQ(core->varoWallet("alice"), stored.wallets.at("alice")) << "an existing wallet is left as it is";
  EXPECT_EQ(json(core->varoWallet("alice").transactions[0]),
            R"({"id":"T-1","owner_id":"alice","amount":5,"date":"2025-03-01T09:30:00Z"})");
  auto text = json(exchange);
  EXPECT_EQ(text.substr(0, text.find("\"total_cost\"")),
            R"({"id":"E-1","timestamp":"2025-03-01T09:30:00Z","document_ids":["P","Q"],)");
  EXPECT_EQ(platform::json::decode<Varo::CreditExchange>(
                text, platform::json::ReadOptions{.dates = platform::json::DateStrategy::iso8601}),
            exchange);
}

}  // namespace
}  // namespace quib
