// The stack's catalogue of default on-device models: one model per job
// (embedding, small/standard/large general chat, vision, coding), each
// pinned to one revision of its repository on the model hub.
//
// Built into the code, the same in both programs; nothing reads it from disk
// or changes it at run time. Everything here is immutable and built once on
// first use, so it may be read from any thread.
#pragma once

#include "platform/json/Codec.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

struct KyrModels {
  KyrModels() = delete;

  // What a model is for; the raw value is the case's name.
  enum class Role { embedding, generalSmall, generalStandard, generalLarge, vision, coding };
  // Who made the model's weights.
  enum class Vendor { voyage, mistral, qwen, ibm };

  // Every role, in declaration order.
  static const std::vector<Role>& allRoles();

  static std::string_view rawValue(Role role) noexcept;
  static std::string_view rawValue(Vendor vendor) noexcept;
  // Exact, case-sensitive matches of a raw value; anything else gives nothing.
  static std::optional<Role> role(std::string_view rawValue) noexcept;
  static std::optional<Vendor> vendor(std::string_view rawValue) noexcept;

  // One catalogue entry. In JSON an object with one key per field, spelled
  // as the field; "revision" left out when absent; every other key required.
  struct Entry {
    std::string id;  // "organisation/name" on the model hub
    std::optional<std::string> revision;
    Vendor vendor = Vendor::voyage;
    Role role = Role::embedding;
    std::string family;  // the model_type of its configuration
    std::string displayName;
    std::int64_t releasedYear = 0;
    std::int64_t releasedMonth = 0;
    std::int64_t downloadBytes = 0;
    std::int64_t weightsBytes = 0;
    std::int64_t minimumMemoryGB = 0;  // GiB of physical memory

    // "id@revision", or the id alone without a revision.
    std::string pinnedSpec() const;
    // True exactly when the entry pins a revision.
    bool isInstallable() const noexcept { return revision.has_value(); }
    // Local midnight of day 1 of the release month, in the machine's time
    // zone; the earliest point in time when the calendar has no such day.
    platform::time::Timestamp released() const;
    // Whether `physicalMemory` bytes are at least minimumMemoryGB GiB. An
    // entry that asks for a negative amount fits everywhere; one whose
    // amount overflows 64 bits fits nowhere.
    bool fits(std::uint64_t physicalMemory) const noexcept;

    void encode(platform::json::Encoder& out) const;
    static Entry decode(const platform::json::Decoder& in);

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  static const Entry& embedding();
  static const Entry& generalSmall();
  static const Entry& generalStandard();
  static const Entry& generalLarge();
  static const Entry& vision();
  static const Entry& coding();

  // One entry per role, in role order.
  static const std::vector<Entry>& all();
  // generalSmall, generalStandard, generalLarge.
  static const std::vector<Entry>& general();
  // The ids of the models the stack itself runs: never removed on request.
  static const std::set<std::string>& kept();

  // The first entry of all() whose id equals `id` regardless of letter case.
  static std::optional<Entry> entry(std::string_view id);
  // The entry of `role`; every role has one.
  static const Entry& entry(Role role);
  // Whether `id` is one of kept(), regardless of letter case.
  static bool isKept(std::string_view id);
};

}  // namespace kyr

template <>
struct platform::json::Codec<kyr::KyrModels::Role> {
  static void encode(Encoder& out, kyr::KyrModels::Role role) { out.string(kyr::KyrModels::rawValue(role)); }
  static kyr::KyrModels::Role decode(const Decoder& in);
};

template <>
struct platform::json::Codec<kyr::KyrModels::Vendor> {
  static void encode(Encoder& out, kyr::KyrModels::Vendor vendor) {
    out.string(kyr::KyrModels::rawValue(vendor));
  }
  static kyr::KyrModels::Vendor decode(const Decoder& in);
};

template <>
struct std::hash<kyr::KyrModels::Entry> {
  std::size_t operator()(const kyr::KyrModels::Entry& entry) const noexcept;
};
