// The users' credit wallets: each user's balance, the chat turns booked
// against it as spender (credit exchanges) and cash-outs (transactions).
// The whole registry is one binary property list in the state file
// "wallet_registry" (kept by the Varo component, VaroComponent.h); the
// wallet route shows wallets as JSON. A new account's wallet starts with
// 1,000,000 credits; balances may fall below zero. Plain values.
#pragma once

#include "Quib/varo/VaroRecords.h"
#include "platform/json/CodecFwd.h"
#include "platform/plist/CodecFwd.h"
#include "platform/time/Timestamp.h"

#include <map>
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

  // A priced turn as its spender books it, with a new random id: each
  // owner's earning spread over its documents by influence (0 for the
  // spender's own), the net cost the spender pays (service charge plus
  // payouts) and what drawing on their own documents saved them.
  static CreditExchange make(const Contribution& contribution, std::vector<std::string> lattixIds,
                             platform::time::Timestamp timestamp);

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

  // Appends the exchange to the spender's wallet (made with the starting
  // balance when missing) and debits its net cost.
  void record(CreditExchange exchange, const std::string& spenderId);

  friend bool operator==(const WalletRegistry&, const WalletRegistry&) = default;
  VARO_WALLET_CODING(WalletRegistry)
};

#undef VARO_WALLET_CODING

}  // namespace quib::Varo
