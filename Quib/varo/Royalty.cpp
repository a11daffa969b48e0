#include "Quib/varo/Royalty.h"

#include "Quib/varo/CreditText.h"
#include "Quib/varo/Markers.h"
#include "platform/unicode/CharacterCategory.h"
#include "platform/unicode/Graphemes.h"

#include <algorithm>

namespace quib::Varo {
namespace {

using platform::unicode::fitToWidth;

// Pieces of a partition text cut at every space or line break: one more
// than the number of such characters.
double weightOf(const std::string& text) {
  double pieces = 1;
  for (const auto& point : platform::unicode::codePoints(text)) {
    if (isSpaceOrLineBreak(point.value)) ++pieces;
  }
  return pieces;
}

struct Accumulator {
  std::string lattixId;
  std::optional<std::string> ownerId;
  std::map<std::string, double> influence;
};

struct Claimant {
  std::string lattixId;
  std::optional<std::string> ownerId;
};

const std::string kRule = [] {
  std::string rule = "  ";
  for (int i = 0; i < 53; ++i) rule += "\xe2\x94\x80";
  return rule;
}();

std::string plural(std::size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string amountColumn(double credits) {
  return fitToWidth(creditText(credits), 12) + "  (" + dollarText(credits) + ")";
}

void logSection(const QuibLogger& logger, const std::string& name, const std::string& text,
                const std::optional<QuibRequest>& request) {
  LogSubject subject{.service = "Varo", .event = name};
  if (request) subject.requestId = request->requestID;
  logger.info("\n" + text, subject);
}

}  // namespace

std::string ServiceChargeStrategy::baseRateDescription() const {
  if (kind == Kind::fixed) return "fixed(" + creditText(rate) + ")";
  return fixed(rate * 100.0, 1) + "%";
}

Contribution royalty(const std::vector<Partition>& partitions,
                     const std::map<std::string, platform::ids::Uuid>& peerSources,
                     const std::map<std::string, std::set<std::string>>& coOwners) {
  if (partitions.empty()) return {};
  std::map<std::string, double> weights;
  double total = 0;
  for (const auto& partition : partitions) {
    const double weight = weightOf(partition.text);
    weights[partition.documentId] += weight;
    total += weight;
  }
  if (!(total > 0)) return {};

  auto nodeOf = [&](const Partition& partition) -> std::string {
    auto node = peerSources.find(partition.id);
    return node == peerSources.end() ? std::string() : node->second.text();
  };

  std::map<std::string, Accumulator> accumulators;
  std::vector<std::string> order;
  for (const auto& [document, weight] : weights) {
    std::vector<Claimant> claimants;
    auto shared = coOwners.find(document);
    if (shared != coOwners.end() && !shared->second.empty()) {
      for (const auto& coOwner : shared->second) {
        std::string node;
        for (const auto& partition : partitions) {
          if (partition.documentId == document && partition.ownerId == coOwner) {
            node = nodeOf(partition);
            break;
          }
        }
        claimants.push_back({node, coOwner});
      }
    } else {
      for (const auto& partition : partitions) {
        if (partition.documentId != document) continue;
        claimants.push_back(
            {nodeOf(partition), partition.ownerId.empty() ? std::nullopt : std::optional(partition.ownerId)});
        break;
      }
    }
    const double share = weight / static_cast<double>(claimants.size());
    for (const auto& claimant : claimants) {
      // Owners are told apart by owner id; an owner without one by its node.
      const auto key = claimant.ownerId ? "owner:" + *claimant.ownerId : "node:" + claimant.lattixId;
      auto [accumulator, created] = accumulators.try_emplace(key, Accumulator{claimant.lattixId, claimant.ownerId, {}});
      if (created) order.push_back(key);
      accumulator->second.influence[document] += share;
    }
  }

  Contribution contribution;
  for (const auto& key : order) {
    const auto& accumulator = accumulators.at(key);
    double sum = 0;
    for (const auto& [document, share] : accumulator.influence) sum += share;
    if (!(sum > 0)) continue;
    Owner owner;
    owner.lattixId = accumulator.lattixId;
    owner.ownerId = accumulator.ownerId;
    for (const auto& [document, share] : accumulator.influence) {
      owner.documentIds.push_back(document);
      owner.influence[document] = share / sum;
    }
    owner.royalty = sum / total;
    contribution.owners.push_back(std::move(owner));
  }
  return contribution;
}

Contribution priceContribution(const Contribution& contribution, const TokenLedger& ledger,
                               const ServiceChargeStrategy& strategy, std::int64_t currentLoad,
                               const std::optional<QuibRequest>& request, const QuibLogger& logger) {
  if (ledger.lines.empty()) return contribution;
  double llmCost = 0;
  for (const auto& line : ledger.lines) llmCost += line.credits;

  double surge = 1;
  double serviceCharge = 0;
  if (strategy.kind == ServiceChargeStrategy::Kind::fixed) {
    serviceCharge = strategy.rate;
  } else if (!strategy.surge) {
    serviceCharge = llmCost * strategy.rate;
  } else {
    const auto capacity = static_cast<double>(strategy.surge->capacity);
    const auto load = std::min(capacity, static_cast<double>(currentLoad));
    surge = (strategy.surge->maxMultiplier - 1) * (load / capacity) + 1;
    serviceCharge = llmCost * strategy.rate * surge;
  }
  const double totalCost = llmCost + serviceCharge;

  Contribution priced;
  priced.owners = contribution.owners;
  for (auto& owner : priced.owners) {
    owner.earning = llmCost * owner.royalty;
    priced.totalPayout += owner.earning;
  }
  priced.serviceCharge = serviceCharge;
  priced.totalCost = totalCost;
  priced.ledger = ledger;
  if (request) priced.spenderId = request->ownerId;

  std::string ledgerText = "Token Ledger (" + plural(ledger.lines.size(), "call") + "):\n";
  for (const auto& line : ledger.lines) {
    ledgerText += "  [" + fitToWidth(line.model, 20) + "]  prompt=" + fitToWidth(std::to_string(line.promptTokens), 6) +
                  "  completion=" + fitToWidth(std::to_string(line.completionTokens), 6) + "  \xe2\x86\x92  " +
                  creditText(line.credits) + "  (" + dollarText(line.credits) + ")\n";
  }
  ledgerText += kRule + "\n";
  ledgerText += "  Total  " + std::to_string(ledger.totalTokens()) + " tokens  \xe2\x86\x92  " + creditText(llmCost) +
                "  (" + dollarText(llmCost) + ")";
  logSection(logger, "Token Ledger", ledgerText, request);

  std::string costText = "Cost Breakdown:\n";
  costText += "  LLM Cost      :  " + amountColumn(llmCost) + "\n";
  costText += "  Service Charge:  " + amountColumn(serviceCharge) + "  [" + strategy.baseRateDescription() +
              " \xc3\x97 " + fixed(surge, 2) + "\xc3\x97 surge]\n";
  costText += kRule + "\n";
  costText += "  Total Cost    :  " + amountColumn(totalCost);
  logSection(logger, "Cost Breakdown", costText, request);

  std::vector<const Owner*> byEarning;
  for (const auto& owner : priced.owners) byEarning.push_back(&owner);
  std::stable_sort(byEarning.begin(), byEarning.end(),
                   [](const Owner* a, const Owner* b) { return a->earning > b->earning; });
  std::string ownerText = "Owner Payouts (" + plural(priced.owners.size(), "owner") + "):\n";
  for (const auto* owner : byEarning) {
    ownerText += "  " + fitToWidth(owner->displayId(), 30) + "  " + fixed(owner->royalty * 100.0, 2, 5) + "%  \xe2\x86\x92  " +
                 amountColumn(owner->earning) + "\n";
  }
  ownerText += kRule + "\n";
  ownerText += "  Total Payout  :  " + amountColumn(priced.totalPayout);
  logSection(logger, "Owner Payouts", ownerText, request);
  return priced;
}

std::map<std::string, double> documentEarnings(const Contribution& contribution) {
  std::map<std::string, double> earnings;
  for (const auto& owner : contribution.owners) {
    if (!(owner.earning > 0) || owner.ownerId == contribution.spenderId) continue;
    for (const auto& [document, influence] : owner.influence) earnings[document] += owner.earning * influence;
  }
  return earnings;
}

}  // namespace quib::Varo
