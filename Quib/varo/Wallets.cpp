#include "Quib/varo/Wallets.h"

#include "platform/json/Json.h"
#include "platform/ids/Uuid.h"
#include "platform/plist/Plist.h"

namespace quib::Varo {
namespace {

template <class Out>
void write(const CreditExchange& exchange, Out& out) {
  out.object()
      .field("id", exchange.id)
      .field("timestamp", exchange.timestamp)
      .field("document_ids", exchange.documentIds)
      .field("total_cost", exchange.totalCost)
      .field("service_charge", exchange.serviceCharge)
      .field("payouts", exchange.payouts)
      .field("net_cost", exchange.netCost)
      .field("self_referential_savings", exchange.selfReferentialSavings)
      .field("lattix_ids", exchange.lattixIds);
}

template <class In>
CreditExchange readExchange(const In& in) {
  auto object = in.object();
  CreditExchange exchange;
  exchange.id = object.template required<std::string>("id");
  exchange.timestamp = object.template required<platform::time::Timestamp>("timestamp");
  exchange.documentIds = object.template required<std::set<std::string>>("document_ids");
  exchange.totalCost = object.template required<double>("total_cost");
  exchange.serviceCharge = object.template required<double>("service_charge");
  exchange.payouts = object.template required<std::map<std::string, std::map<std::string, double>>>("payouts");
  exchange.netCost = object.template required<double>("net_cost");
  exchange.selfReferentialSavings = object.template required<double>("self_referential_savings");
  exchange.lattixIds = object.template required<std::vector<std::string>>("lattix_ids");
  return exchange;
}

template <class Out>
void write(const Transaction& transaction, Out& out) {
  out.object()
      .field("id", transaction.id)
      .field("owner_id", transaction.ownerId)
      .field("amount", transaction.amount)
      .field("date", transaction.date);
}

template <class In>
Transaction readTransaction(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("id"), object.template required<std::string>("owner_id"),
          object.template required<double>("amount"), object.template required<platform::time::Timestamp>("date")};
}

template <class Out>
void write(const Wallet& wallet, Out& out) {
  out.object()
      .field("owner_id", wallet.ownerId)
      .field("balance", wallet.balance)
      .field("exchanges", wallet.exchanges)
      .field("transactions", wallet.transactions);
}

template <class In>
Wallet readWallet(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("owner_id"), object.template required<double>("balance"),
          object.template required<std::vector<CreditExchange>>("exchanges"),
          object.template required<std::vector<Transaction>>("transactions")};
}

template <class Out>
void write(const WalletRegistry& registry, Out& out) {
  out.object().field("wallets", registry.wallets);
}

template <class In>
WalletRegistry readRegistry(const In& in) {
  return {in.object().template required<std::map<std::string, Wallet>>("wallets")};
}

}  // namespace

void CreditExchange::encode(platform::json::Encoder& out) const { write(*this, out); }
void CreditExchange::encode(platform::plist::Encoder& out) const { write(*this, out); }
CreditExchange CreditExchange::decode(const platform::json::Decoder& in) { return readExchange(in); }
CreditExchange CreditExchange::decode(const platform::plist::Decoder& in) { return readExchange(in); }
void Transaction::encode(platform::json::Encoder& out) const { write(*this, out); }
void Transaction::encode(platform::plist::Encoder& out) const { write(*this, out); }
Transaction Transaction::decode(const platform::json::Decoder& in) { return readTransaction(in); }
Transaction Transaction::decode(const platform::plist::Decoder& in) { return readTransaction(in); }
void Wallet::encode(platform::json::Encoder& out) const { write(*this, out); }
void Wallet::encode(platform::plist::Encoder& out) const { write(*this, out); }
Wallet Wallet::decode(const platform::json::Decoder& in) { return readWallet(in); }
Wallet Wallet::decode(const platform::plist::Decoder& in) { return readWallet(in); }
void WalletRegistry::encode(platform::json::Encoder& out) const { write(*this, out); }
void WalletRegistry::encode(platform::plist::Encoder& out) const { write(*this, out); }
WalletRegistry WalletRegistry::decode(const platform::json::Decoder& in) { return readRegistry(in); }
WalletRegistry WalletRegistry::decode(const platform::plist::Decoder& in) { return readRegistry(in); }

CreditExchange CreditExchange::make(const Contribution& contribution, std::vector<std::string> lattixIds,
                                    platform::time::Timestamp timestamp) {
  CreditExchange exchange;
  exchange.id = platform::ids::Uuid::random().text();
  exchange.timestamp = timestamp;
  exchange.lattixIds = std::move(lattixIds);
  exchange.totalCost = contribution.totalCost;
  exchange.serviceCharge = contribution.serviceCharge;
  for (const auto& owner : contribution.owners) {
    exchange.documentIds.insert(owner.documentIds.begin(), owner.documentIds.end());
    const bool spender = owner.ownerId && owner.ownerId == contribution.spenderId;
    const double amount = spender ? 0.0 : owner.earning;
    auto& payout = exchange.payouts[owner.displayId()];
    for (const auto& [document, weight] : owner.influence) payout[document] = weight * amount;
  }
  double payouts = 0;
  for (const auto& [key, documents] : exchange.payouts) {
    for (const auto& [document, amount] : documents) payouts += amount;
  }
  exchange.netCost = exchange.serviceCharge + payouts;
  exchange.selfReferentialSavings = exchange.totalCost - exchange.netCost;
  return exchange;
}

void WalletRegistry::record(CreditExchange exchange, const std::string& spenderId) {
  auto [wallet, created] = wallets.try_emplace(spenderId, Wallet{spenderId, Wallet::startingBalance, {}, {}});
  wallet->second.balance -= exchange.netCost;
  wallet->second.exchanges.push_back(std::move(exchange));
}

}  // namespace quib::Varo
