#include "Kyr/home/KyrModels.h"

#include "platform/unicode/CaseMapping.h"

#include <array>
#include <ctime>
#include <functional>
#include <limits>

namespace kyr {
namespace {

using Role = KyrModels::Role;
using Vendor = KyrModels::Vendor;

constexpr std::array<std::pair<Role, std::string_view>, 6> roleNames{{
    {Role::embedding, "embedding"},
    {Role::generalSmall, "generalSmall"},
    {Role::generalStandard, "generalStandard"},
    {Role::generalLarge, "generalLarge"},
    {Role::vision, "vision"},
    {Role::coding, "coding"},
}};

constexpr std::array<std::pair<Vendor, std::string_view>, 4> vendorNames{{
    {Vendor::voyage, "voyage"},
    {Vendor::mistral, "mistral"},
    {Vendor::qwen, "qwen"},
    {Vendor::ibm, "ibm"},
}};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a == b || platform::unicode::lowercased(a) == platform::unicode::lowercased(b);
}

}  // namespace

const std::vector<Role>& KyrModels::allRoles() {
  static const std::vector<Role> roles = [] {
    std::vector<Role> all;
    for (const auto& [role, name] : roleNames) all.push_back(role);
    return all;
  }();
  return roles;
}

std::string_view KyrModels::rawValue(Role role) noexcept {
  for (const auto& [candidate, name] : roleNames) {
    if (candidate == role) return name;
  }
  return {};
}

std::string_view KyrModels::rawValue(Vendor vendor) noexcept {
  for (const auto& [candidate, name] : vendorNames) {
    if (candidate == vendor) return name;
  }
  return {};
}

std::optional<Role> KyrModels::role(std::string_view rawValue) noexcept {
  for (const auto& [role, name] : roleNames) {
    if (name == rawValue) return role;
  }
  return std::nullopt;
}

std::optional<Vendor> KyrModels::vendor(std::string_view rawValue) noexcept {
  for (const auto& [vendor, name] : vendorNames) {
    if (name == rawValue) return vendor;
  }
  return std::nullopt;
}

const KyrModels::Entry& KyrModels::embedding() {
  static const Entry entry{"dov-studios/voyage-4-nano-mlx-8bit",
                           "16419b885f8d1c6fe3d7f0b08e2c0be505baa23d",
                           Vendor::voyage, Role::embedding, "qwen3", "Voyage 4 nano", 2026, 9,
                           381637676, 370132090, 8};
  return entry;
}

const KyrModels::Entry& KyrModels::generalSmall() {
  static const Entry entry{"dov-studios/granite-4.0-h-micro-mlx-4bit",
                           "c7360dfd16a259319c6717161fd64dcd1fbbffa4",
                           Vendor::ibm, Role::generalSmall, "granitemoehybrid", "Granite 4.0 H-Micro", 2025, 10,
                           1806637166, 1796848117, 8};
  return entry;
}

const KyrModels::Entry& KyrModels::generalStandard() {
  static const Entry entry{"dov-studios/Mistral-Nemo-Instruct-2407-mlx-4bit",
                           "9d6fe7f1f57586b617a0138c9b7d86f69a9f2ad2",
                           Vendor::mistral, Role::generalStandard, "mistral", "Mistral Nemo 12B", 2024, 7,
                           6905203123, 6890078933, 24};
  return entry;
}

const KyrModels::Entry& KyrModels::generalLarge() {
  static const Entry entry{"mlx-community/Mistral-Small-3.2-24B-Instruct-2506-4bit",
                           "2a1d5eabfc504747bdc24178394821a1efc0edde",
                           Vendor::mistral, Role::generalLarge, "mistral3", "Mistral Small 3.2 24B", 2025, 6,
                           13277587940, 13260192731, 48};
  return entry;
}

const KyrModels::Entry& KyrModels::vision() {
  static const Entry entry{"dov-studios/Ministral-3-8B-Instruct-2512-mlx-8bit",
                           "8f66f2e400d843280f254073fe1303df0bf7a80d",
                           Vendor::mistral, Role::vision, "mistral3", "Ministral 3 8B Vision", 2025, 12,
                           10414950269, 10380812121, 32};
  return entry;
}

const KyrModels::Entry& KyrModels::coding() {
  static const Entry entry{"dov-studios/Qwen3-Coder-Next-REAP-48B-A3B-mlx-4bit",
                           "d648bf7fe1e17d07a303fec20f7185e5352c143a",
                           Vendor::qwen, Role::coding, "qwen3_next", "Qwen3 Coder Next 48B", 2026, 2,
                           27507938455, 27496309660, 48};
  return entry;
}

const std::vector<KyrModels::Entry>& KyrModels::all() {
  static const std::vector<Entry> entries{embedding(), generalSmall(), generalStandard(),
                                          generalLarge(), vision(), coding()};
  return entries;
}

const std::vector<KyrModels::Entry>& KyrModels::general() {
  static const std::vector<Entry> entries{generalSmall(), generalStandard(), generalLarge()};
  return entries;
}

const std::set<std::string>& KyrModels::kept() {
  static const std::set<std::string> ids{generalSmall().id, embedding().id};
  return ids;
}

std::optional<KyrModels::Entry> KyrModels::entry(std::string_view id) {
  for (const auto& candidate : all()) {
    if (sameIgnoringCase(candidate.id, id)) return candidate;
  }
  return std::nullopt;
}

const KyrModels::Entry& KyrModels::entry(Role role) {
  for (const auto& candidate : all()) {
    if (candidate.role == role) return candidate;
  }
  return embedding();  // unreachable: all() has one entry per role
}

bool KyrModels::isKept(std::string_view id) {
  for (const auto& keptId : kept()) {
    if (sameIgnoringCase(keptId, id)) return true;
  }
  return false;
}

std::string KyrModels::Entry::pinnedSpec() const { return revision ? id + "@" + *revision : id; }

platform::time::Timestamp KyrModels::Entry::released() const {
  std::tm local{};
  local.tm_mday = 1;
  local.tm_isdst = -1;
  if (releasedYear - 1900 < std::numeric_limits<int>::min() || releasedYear - 1900 > std::numeric_limits<int>::max() ||
      releasedMonth - 1 < std::numeric_limits<int>::min() || releasedMonth - 1 > std::numeric_limits<int>::max()) {
    return platform::time::Timestamp::min();
  }
  local.tm_year = static_cast<int>(releasedYear - 1900);
  local.tm_mon = static_cast<int>(releasedMonth - 1);
  std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return platform::time::Timestamp::min();
  return std::chrono::system_clock::from_time_t(seconds);
}

bool KyrModels::Entry::fits(std::uint64_t physicalMemory) const noexcept {
  if (minimumMemoryGB <= 0) return true;
  constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;
  auto needed = static_cast<std::uint64_t>(minimumMemoryGB);
  if (needed > std::numeric_limits<std::uint64_t>::max() / gibibyte) return false;
  return physicalMemory >= needed * gibibyte;
}

void KyrModels::Entry::encode(platform::json::Encoder& out) const {
  out.object()
      .field("id", id)
      .field("revision", revision)
      .field("vendor", vendor)
      .field("role", role)
      .field("family", family)
      .field("displayName", displayName)
      .field("releasedYear", releasedYear)
      .field("releasedMonth", releasedMonth)
      .field("downloadBytes", downloadBytes)
      .field("weightsBytes", weightsBytes)
      .field("minimumMemoryGB", minimumMemoryGB);
}

KyrModels::Entry KyrModels::Entry::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"),
          object.optional<std::string>("revision"),
          object.required<Vendor>("vendor"),
          object.required<Role>("role"),
          object.required<std::string>("family"),
          object.required<std::string>("displayName"),
          object.required<std::int64_t>("releasedYear"),
          object.required<std::int64_t>("releasedMonth"),
          object.required<std::int64_t>("downloadBytes"),
          object.required<std::int64_t>("weightsBytes"),
          object.required<std::int64_t>("minimumMemoryGB")};
}

}  // namespace kyr

kyr::KyrModels::Role platform::json::Codec<kyr::KyrModels::Role>::decode(const Decoder& in) {
  std::string text = in.string();
  if (auto role = kyr::KyrModels::role(text)) return *role;
  in.failCorrupted("Cannot initialize Role from invalid String value " + text);
}

kyr::KyrModels::Vendor platform::json::Codec<kyr::KyrModels::Vendor>::decode(const Decoder& in) {
  std::string text = in.string();
  if (auto vendor = kyr::KyrModels::vendor(text)) return *vendor;
  in.failCorrupted("Cannot initialize Vendor from invalid String value " + text);
}

std::size_t std::hash<kyr::KyrModels::Entry>::operator()(const kyr::KyrModels::Entry& entry) const noexcept {
  std::size_t seed = 0;
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  std::hash<std::string_view> text;
  std::hash<std::int64_t> number;
  mix(text(entry.id));
  mix(entry.revision ? 1 : 0);
  if (entry.revision) mix(text(*entry.revision));
  mix(text(kyr::KyrModels::rawValue(entry.vendor)));
  mix(text(kyr::KyrModels::rawValue(entry.role)));
  mix(text(entry.family));
  mix(text(entry.displayName));
  for (auto value : {entry.releasedYear, entry.releasedMonth, entry.downloadBytes, entry.weightsBytes,
                     entry.minimumMemoryGB}) {
    mix(number(value));
  }
  return seed;
}
