#include "Quib/varo/VaroComponent.h"

#include "Quib/varo/Royalty.h"

namespace quib::Varo {

Component::Component(QuibLogger logger)
    : logger_(std::move(logger)),
      walletPersistence_("wallet_registry", logger_.base()),
      walletRegistry_(walletPersistence_.restore<WalletRegistry>().value_or(WalletRegistry{})) {}

Result Component::inference(const Payload& payload, const std::optional<QuibRequest>& request) const {
  auto contribution = royalty(payload.partitions, payload.peerSources, payload.coOwners);
  LogSubject subject{.service = "Varo", .event = "Royalty"};
  if (request) {
    subject.requestId = request->requestID;
    subject.ownerId = request->ownerId;
  }
  logger_.info("\n" + contribution.ownersDebugDescription(), subject);
  return {std::move(contribution)};
}

void Component::initializeWallet(const std::string& ownerId) {
  std::lock_guard guard(lock_);
  if (walletRegistry_.wallets.contains(ownerId)) return;
  walletRegistry_.wallets.emplace(ownerId, Wallet{ownerId, Wallet::startingBalance, {}, {}});
  walletPersistence_.write(walletRegistry_);
}

Wallet Component::wallet(const std::string& ownerId) const {
  std::lock_guard guard(lock_);
  auto stored = walletRegistry_.wallets.find(ownerId);
  if (stored != walletRegistry_.wallets.end()) return stored->second;
  return Wallet{ownerId, Wallet::startingBalance, {}, {}};
}

void Component::book(const Contribution& contribution, std::vector<std::string> lattixIds,
                     platform::time::Timestamp at) {
  if (!(contribution.totalCost > 0) || !contribution.spenderId) return;
  auto exchange = CreditExchange::make(contribution, std::move(lattixIds), at);
  std::lock_guard guard(lock_);
  walletRegistry_.record(std::move(exchange), *contribution.spenderId);
  walletPersistence_.write(walletRegistry_);
}

}  // namespace quib::Varo
