#include "Quib/core/QuibRegistry.h"

#include <cmath>

namespace quib {
namespace {

DocumentStats& statsFor(std::map<std::string, DocumentStats>& all, const std::string& documentId) {
  auto found = all.find(documentId);
  if (found == all.end()) found = all.emplace(documentId, DocumentStats::empty(documentId)).first;
  return found->second;
}

template <class Out>
void write(const QuibRegistry& registry, Out& out) {
  out.object()
      .field("documentStats", registry.documentStats)
      .field("bridgingEnabledOwners", registry.bridgingEnabledOwners);
}

template <class In>
QuibRegistry readRegistry(const In& in) {
  auto object = in.object();
  return {object.template required<std::map<std::string, DocumentStats>>("documentStats"),
          object.template required<std::set<std::string>>("bridgingEnabledOwners")};
}

template <class Out>
void write(const QuibRegistry::Owner& owner, Out& out) {
  out.object().field("id", owner.id);
}

template <class In>
QuibRegistry::Owner readOwner(const In& in) {
  return {in.object().template required<std::string>("id")};
}

template <class Out>
void write(const User& user, Out& out) {
  out.object().field("groups", user.groups);
}

template <class In>
User readUser(const In& in) {
  return {in.object().template required<std::vector<Group>>("groups")};
}

}  // namespace

void QuibRegistry::addEarnings(const std::map<std::string, double>& amounts) {
  for (const auto& [documentId, amount] : amounts) {
    if (!(amount > 0)) continue;  // also skips NaN
    statsFor(documentStats, documentId).totalEarned += amount;
  }
}

void QuibRegistry::addPerformance(const std::map<std::string, DocumentStats>& incoming) {
  for (const auto& [documentId, update] : incoming) {
    auto& stored = statsFor(documentStats, documentId);
    stored.retrievalCount += update.retrievalCount;
    stored.sentimentSum += update.sentimentSum;
    if (update.lastRetrieved) stored.lastRetrieved = update.lastRetrieved;
    for (const auto& [partitionId, count] : update.partitionRetrievalCount) {
      stored.partitionRetrievalCount[partitionId] += count;
    }
    for (const auto& [partitionId, figures] : update.partitionSentiments) {
      auto& storedFigures = stored.partitionSentiments[partitionId];
      storedFigures.retrievalCount += figures.retrievalCount;
      storedFigures.sentimentSum += figures.sentimentSum;
      if (figures.lastRetrieved) storedFigures.lastRetrieved = figures.lastRetrieved;
    }
  }
}

void QuibRegistry::encode(platform::json::Encoder& out) const { write(*this, out); }
void QuibRegistry::encode(platform::plist::Encoder& out) const { write(*this, out); }
QuibRegistry QuibRegistry::decode(const platform::json::Decoder& in) { return readRegistry(in); }
QuibRegistry QuibRegistry::decode(const platform::plist::Decoder& in) { return readRegistry(in); }

void QuibRegistry::Owner::encode(platform::json::Encoder& out) const { write(*this, out); }
void QuibRegistry::Owner::encode(platform::plist::Encoder& out) const { write(*this, out); }
QuibRegistry::Owner QuibRegistry::Owner::decode(const platform::json::Decoder& in) { return readOwner(in); }
QuibRegistry::Owner QuibRegistry::Owner::decode(const platform::plist::Decoder& in) { return readOwner(in); }

void User::encode(platform::json::Encoder& out) const { write(*this, out); }
void User::encode(platform::plist::Encoder& out) const { write(*this, out); }
User User::decode(const platform::json::Decoder& in) { return readUser(in); }
User User::decode(const platform::plist::Decoder& in) { return readUser(in); }

}  // namespace quib
