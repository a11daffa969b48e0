// The users' credit wallets (Varo): each user's balance, the chat turns
// booked against it as spender (credit exchanges) and cash-outs
// (transactions), all kept in the state file "wallet_registry" as one
// binary property list. A new account's wallet starts with 1,000,000
// credits.
//
// Varo::Wallets is the core's holder of the registry: restored once when
// it is made (an empty registry when nothing can be restored), changed and
// read under its own lock, and written whole after each change; a failed
// write is logged and the change kept for the next one. Thread-safe.
#pragma once

#include "Quib/core/FilePersistence.h"
#include "platform/json/CodecFwd.h"
#include "platform/plist/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quib::Varo {

#define VARO_WALLET_CODING(Record)                         \
  void encode(platform::json::Encoder& out) const;         \
  void encode(platform::plist::Encoder& out) const;        \
  static Record decode(const platform::json::Decoder& in); \
  static Record decode(const platform::plist::Decoder& in);

// One priced chat turn booked against its spender: "id", "timestamp",
// "document_ids", "total_cost", "service_charge", "payouts" (owner key →
// document id → credits), "net_cost", "self_referential_savings",
// "lattix_ids".
struct CreditExchange {
  std::string id;
  platform::time::Timestamp timestamp;
  std::set<std::string> documentIds;
  double totalCost = 0;
  double serviceCharge = 0;
  std::map<std::string, std::map<std::string, double>> payouts;
  double netCost = 0;
  double selfReferentialSavings = 0;
  std::vector<std::string> lattixIds;

  friend bool operator==(const CreditExchange&, const CreditExchange&) = default;
  VARO_WALLET_CODING(CreditExchange)
};

// A cash-out: "id", "owner_id", "amount", "date".
struct Transaction {
  std::string id;
  std::string ownerId;
  double amount = 0;
  platform::time::Timestamp date;

  friend bool operator==(const Transaction&, const Transaction&) = default;
  VARO_WALLET_CODING(Transaction)
};

// "owner_id", "balance", "exchanges" (oldest first), "transactions".
struct Wallet {
  static constexpr double startingBalance = 1'000'000.0;

  std::string ownerId;
  double balance = startingBalance;
  std::vector<CreditExchange> exchanges;
  std::vector<Transaction> transactions;

  friend bool operator==(const Wallet&, const Wallet&) = default;
  VARO_WALLET_CODING(Wallet)
};

// "wallets": owner id (exact) → wallet.
struct WalletRegistry {
  std::map<std::string, Wallet> wallets;

  friend bool operator==(const WalletRegistry&, const WalletRegistry&) = default;
  VARO_WALLET_CODING(WalletRegistry)
};

#undef VARO_WALLET_CODING

class Wallets {
 public:
  explicit Wallets(std::shared_ptr<spdlog::logger> logger);

  // The owner's stored wallet, or a new one with the starting balance
  // (not stored).
  Wallet wallet(const std::string& ownerId) const;
  // Stores a wallet with the starting balance for an owner who has none,
  // and saves the registry; an existing wallet is left as it is.
  void initializeWallet(const std::string& ownerId);

 private:
  mutable std::mutex lock_;
  FilePersistence walletPersistence_;
  WalletRegistry walletRegistry_;
};

}  // namespace quib::Varo
