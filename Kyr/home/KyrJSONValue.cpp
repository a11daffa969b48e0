#include "Kyr/home/KyrJSONValue.h"

#include "platform/unicode/Normalization.h"

#include <cmath>
#include <functional>

namespace kyr {
namespace {

constexpr double twoToThe63 = 9223372036854775808.0;

std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Objects keyed by the NFC form of their keys, for comparing and hashing
// under canonical equivalence.
std::map<std::string, const KyrJSONValue*> byCanonicalKey(const KyrJSONValue::Object& object) {
  std::map<std::string, const KyrJSONValue*> members;
  for (const auto& [key, value] : object) members.emplace(platform::unicode::nfc(key), &value);
  return members;
}

bool objectsEqual(const KyrJSONValue::Object& a, const KyrJSONValue::Object& b) {
  if (a.size() != b.size()) return false;
  bool sameKeys = std::equal(a.begin(), a.end(), b.begin(),
                             [](const auto& x, const auto& y) { return x.first == y.first; });
  if (sameKeys) {
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const auto& x, const auto& y) { return x.second == y.second; });
  }
  auto canonicalA = byCanonicalKey(a), canonicalB = byCanonicalKey(b);
  if (canonicalA.size() != canonicalB.size()) return false;
  return std::equal(canonicalA.begin(), canonicalA.end(), canonicalB.begin(), [](const auto& x, const auto& y) {
    return x.first == y.first && *x.second == *y.second;
  });
}

}  // namespace

const platform::json::WriteOptions& KyrJSONValue::encoder() {
  static const platform::json::WriteOptions options{.pretty = false,
                                                    .sortKeys = true,
                                                    .escapeSlashes = false,
                                                    .dates = platform::json::DateStrategy::iso8601,
                                                    .nonFinite = platform::json::NonFiniteNumbers::refuse};
  return options;
}

const platform::json::ReadOptions& KyrJSONValue::decoder() {
  static const platform::json::ReadOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

KyrJSONValue KyrJSONValue::decode(const platform::json::Decoder& in) {
  const nlohmann::json& raw = in.raw();
  if (raw.is_null()) return nullptr;
  if (raw.is_boolean()) return raw.get<bool>();
  if (raw.is_number_unsigned()) {
    auto value = raw.get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
    return static_cast<double>(value);
  }
  if (raw.is_number_integer()) return raw.get<std::int64_t>();
  if (raw.is_number_float()) {
    double value = raw.get<double>();
    if (value == std::trunc(value) && value >= -twoToThe63 && value < twoToThe63) {
      return static_cast<std::int64_t>(value);
    }
    return value;
  }
  if (raw.is_string()) return raw.get<std::string>();
  if (raw.is_array()) {
    auto elements = in.array();
    Array values;
    values.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) values.push_back(elements.element<KyrJSONValue>(i));
    return values;
  }
  Object members;
  in.object().forEach([&](std::string_view key, const platform::json::Decoder& value) {
    members.emplace(std::string(key), value.decode<KyrJSONValue>());
  });
  return members;
}

void KyrJSONValue::encode(platform::json::Encoder& out) const {
  struct Writer {
    platform::json::Encoder& out;
    void operator()(std::nullptr_t) { out.null(); }
    void operator()(bool value) { out.boolean(value); }
    void operator()(std::int64_t value) { out.integer(value); }
    void operator()(double value) { out.number(value); }
    void operator()(const std::string& value) { out.string(value); }
    void operator()(const Array& values) {
      auto array = out.array();
      for (const auto& value : values) array.element(value);
    }
    void operator()(const Object& members) {
      auto object = out.object();
      for (const auto& [key, value] : members) object.field(key, value);
    }
  };
  std::visit(Writer{out}, storage_);
}

bool operator==(const KyrJSONValue& a, const KyrJSONValue& b) {
  if (a.storage_.index() != b.storage_.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using Case = std::decay_t<decltype(x)>;
        const Case& y = std::get<Case>(b.storage_);
        if constexpr (std::is_same_v<Case, std::string>) {
          return x == y || platform::unicode::canonicallyEqual(x, y);
        } else if constexpr (std::is_same_v<Case, KyrJSONValue::Object>) {
          return objectsEqual(x, y);
        } else {
          return x == y;
        }
      },
      a.storage_);
}

std::size_t KyrJSONValue::hash() const {
  std::size_t seed = storage_.index();
  return std::visit(
      [&](const auto& x) -> std::size_t {
        using Case = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<Case, std::nullptr_t>) {
          return seed;
        } else if constexpr (std::is_same_v<Case, double>) {
          return combine(seed, std::hash<double>{}(x == 0 ? 0.0 : x));
        } else if constexpr (std::is_same_v<Case, std::string>) {
          return combine(seed, std::hash<std::string>{}(platform::unicode::nfc(x)));
        } else if constexpr (std::is_same_v<Case, Array>) {
          for (const auto& element : x) seed = combine(seed, element.hash());
          return seed;
        } else if constexpr (std::is_same_v<Case, Object>) {
          // A sum does not depend on the order of the entries.
          std::size_t sum = 0;
          for (const auto& [key, value] : x) {
            sum += combine(std::hash<std::string>{}(platform::unicode::nfc(key)), value.hash());
          }
          return combine(seed, sum);
        } else {
          return combine(seed, std::hash<Case>{}(x));
        }
      },
      storage_);
}

}  // namespace kyr
