// The service's persisted ledger of what its owners' documents have done:
// per document id the royalty earned and the retrieval statistics, beside a
// set of owner ids that the service carries unchanged. Kept in the state
// file "registry" (keys "documentStats", then "bridgingEnabledOwners"; both
// required on reading).
//
// Also the small shared types: QuibRegistry::Owner, the typed owner key of
// per-owner maps (exact, case-sensitive comparison), and User, the record
// that lists a user's groups in API answers.
//
// A plain value with no lock; the holder serialises changes. Neither
// mutation throws, logs or saves.
#pragma once

#include "Quib/core/CoreRecords.h"

#include <map>
#include <set>
#include <string>

namespace quib {

struct QuibRegistry {
  struct Owner {
    std::string id;

    friend bool operator==(const Owner&, const Owner&) = default;
    friend auto operator<=>(const Owner&, const Owner&) = default;

    void encode(platform::json::Encoder& out) const;
    void encode(platform::plist::Encoder& out) const;
    static Owner decode(const platform::json::Decoder& in);
    static Owner decode(const platform::plist::Decoder& in);
  };

  std::map<std::string, DocumentStats> documentStats;
  std::set<std::string> bridgingEnabledOwners;

  // Credits each positive amount to its document, creating its statistics
  // when it has none; zero, negative and NaN amounts change nothing.
  void addEarnings(const std::map<std::string, double>& amounts);

  // Adds each incoming record's counts and sums to the document's record
  // (created when absent); an incoming last-retrieval date replaces the
  // stored one. The incoming id and earnings are not used. Additive: a
  // batch applied twice counts twice.
  void addPerformance(const std::map<std::string, DocumentStats>& incoming);

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static QuibRegistry decode(const platform::json::Decoder& in);
  static QuibRegistry decode(const platform::plist::Decoder& in);
};

// A user as the API returns it.
struct User {
  std::vector<Group> groups;

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static User decode(const platform::json::Decoder& in);
  static User decode(const platform::plist::Decoder& in);
};

}  // namespace quib

template <>
struct std::hash<quib::QuibRegistry::Owner> {
  std::size_t operator()(const quib::QuibRegistry::Owner& owner) const noexcept {
    return std::hash<std::string>{}(owner.id);
  }
};
