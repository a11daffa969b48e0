// Who shares a turn's model cost, and what the turn costs.
//
// `royalty` splits a turn among the owners of its retrieved documents: a
// document weighs as many pieces as its partitions' texts fall into at
// white space, co-owners of a document share its weight equally, and each
// owner's share of the whole is its `royalty` (all add up to 1), spread
// over its documents by `influence`. `priceContribution` prices the turn
// from its token ledger once the answer is annotated: the model cost goes
// to the owners by royalty, the service charge (with surge under load)
// stays with the service, and a three-section cost report is logged.
// `documentEarnings` gives what each document earned, leaving out the
// spender's own documents.
//
// Amounts are credits (100 to the dollar). Pure apart from the report;
// safe from any thread.
#pragma once

#include "Quib/core/CoreRecords.h"
#include "Quib/core/QuibLogger.h"
#include "Quib/core/QuibRequest.h"
#include "Quib/varo/VaroRecords.h"
#include "platform/ids/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quib::Varo {

// How the service charge is computed: a fixed amount per turn, or a
// fraction of the model cost, raised under load when surge settings are
// given (the factor grows linearly to `maxMultiplier` at `capacity`).
struct ServiceChargeStrategy {
  struct Surge {
    std::int64_t capacity = 1;
    double maxMultiplier = 1;
  };
  enum class Kind { fixed, percentage };

  Kind kind = Kind::percentage;
  // Credits per turn (fixed) or a fraction of the model cost (percentage).
  double rate = 0;
  std::optional<Surge> surge;

  static ServiceChargeStrategy fixedAmount(double credits) { return {Kind::fixed, credits, std::nullopt}; }
  static ServiceChargeStrategy percentage(double fraction, std::optional<Surge> surge = std::nullopt) {
    return {Kind::percentage, fraction, surge};
  }
  // What the chat service charges: 20 %, surging to 2.5 times at a load of
  // 10; it prices every turn at a load of 1 (`chatServiceLoad`).
  static ServiceChargeStrategy chatService() { return percentage(0.2, Surge{10, 2.5}); }
  static constexpr std::int64_t chatServiceLoad = 1;

  // "20.0%", or "fixed(5.0000cr)".
  std::string baseRateDescription() const;
};

// Owners, royalties and influences of a turn's retrieved partitions,
// unpriced. `peerSources`: partition id → the memory node that returned
// it; `coOwners`: document id → the owners sharing it.
Contribution royalty(const std::vector<Partition>& partitions, const std::map<std::string, platform::ids::Uuid>& peerSources,
                     const std::map<std::string, std::set<std::string>>& coOwners);

// The turn priced from `ledger`: earnings, payout, service charge, total
// cost, the ledger and the request's owner as spender. An empty ledger
// leaves the contribution unchanged and logs nothing.
Contribution priceContribution(const Contribution& contribution, const TokenLedger& ledger,
                               const ServiceChargeStrategy& strategy, std::int64_t currentLoad,
                               const std::optional<QuibRequest>& request, const QuibLogger& logger);

// Credits earned per document: each earning owner's earning spread by
// influence, without the spender's own documents.
std::map<std::string, double> documentEarnings(const Contribution& contribution);

}  // namespace quib::Varo
