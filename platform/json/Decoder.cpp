#include "platform/json/Decoder.h"

#include "platform/json/Errors.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace platform::json {
namespace {

using Json = nlohmann::json;

// Finds `target` below `node` by address and records the steps to it.
bool pathTo(const Json& node, const Json* target, std::vector<std::string>& steps) {
  if (&node == target) return true;
  if (node.is_object()) {
    for (auto member = node.begin(); member != node.end(); ++member) {
      steps.push_back(member.key());
      if (pathTo(member.value(), target, steps)) return true;
      steps.pop_back();
    }
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) {
      steps.push_back(std::to_string(i));
      if (pathTo(node[i], target, steps)) return true;
      steps.pop_back();
    }
  }
  return false;
}

std::string numberText(const Json& value) {
  if (value.is_number_integer()) return value.dump();
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
  return std::string(buffer, end);
}

// 2^63 and 2^64 as doubles: the first values beyond the integer ranges.
constexpr double twoToThe63 = 9223372036854775808.0;
constexpr double twoToThe64 = 18446744073709551616.0;

std::optional<double> nonFiniteFromString(const Json& value, NonFiniteNumbers spelling) {
  if (spelling == NonFiniteNumbers::refuse || !value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  bool symbols = spelling == NonFiniteNumbers::symbols;
  if (text == (symbols ? "+\u221e" : "inf")) return std::numeric_limits<double>::infinity();
  if (text == (symbols ? "-\u221e" : "-inf")) return -std::numeric_limits<double>::infinity();
  if (text == (symbols ? "NaN" : "nan")) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

}  // namespace

Decoder::Decoder(const Json& value, const ReadOptions& options)
    : root_(&value), value_(&value), options_(&options) {}

bool Decoder::isNull() const { return value_->is_null(); }
bool Decoder::isObject() const { return value_->is_object(); }
bool Decoder::isArray() const { return value_->is_array(); }
bool Decoder::isString() const { return value_->is_string(); }
bool Decoder::isNumber() const { return value_->is_number(); }
bool Decoder::isBoolean() const { return value_->is_boolean(); }

std::string Decoder::codingPath() const {
  std::vector<std::string> steps;
  if (!pathTo(*root_, value_, steps)) return {};
  std::string path;
  for (const auto& step : steps) {
    if (!path.empty()) path += '.';
    path += step;
  }
  return path;
}

void Decoder::failCorrupted(std::string description) const {
  throw DecodeError::dataCorrupted(codingPath(), std::move(description));
}

void Decoder::failTypeMismatch(std::string_view typeName) const {
  throw DecodeError::typeMismatch(codingPath(), std::string(typeName));
}

void Decoder::failValueNotFound() const { throw DecodeError::valueNotFound(codingPath()); }

void Decoder::expect(bool isWantedType, std::string_view typeName) const {
  if (value_->is_null()) failValueNotFound();
  if (!isWantedType) failTypeMismatch(typeName);
}

bool Decoder::boolean() const {
  expect(value_->is_boolean(), "Bool");
  return value_->get<bool>();
}

std::string Decoder::string() const {
  expect(value_->is_string(), "String");
  return value_->get<std::string>();
}

std::int64_t Decoder::int64(std::string_view typeName) const {
  expect(value_->is_number(), typeName);
  if (value_->is_number_integer() && !value_->is_number_unsigned()) return value_->get<std::int64_t>();
  if (value_->is_number_unsigned()) {
    auto value = value_->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(value);
    }
  } else {
    double value = value_->get<double>();
    if (value == std::trunc(value) && value >= -twoToThe63 && value < twoToThe63) {
      return static_cast<std::int64_t>(value);
    }
  }
  failCorrupted("The number " + numberText(*value_) + " does not fit in " + std::string(typeName) + ".");
}

std::uint64_t Decoder::uint64(std::string_view typeName) const {
  expect(value_->is_number(), typeName);
  if (value_->is_number_unsigned()) return value_->get<std::uint64_t>();
  if (value_->is_number_integer()) {
    auto value = value_->get<std::int64_t>();
    if (value >= 0) return static_cast<std::uint64_t>(value);
  } else {
    double value = value_->get<double>();
    if (value == std::trunc(value) && value >= 0 && value < twoToThe64) {
      return static_cast<std::uint64_t>(value);
    }
  }
  failCorrupted("The number " + numberText(*value_) + " does not fit in " + std::string(typeName) + ".");
}

double Decoder::number() const {
  if (auto special = nonFiniteFromString(*value_, options_->nonFinite)) return *special;
  expect(value_->is_number(), "Double");
  return value_->get<double>();
}

float Decoder::float32() const {
  if (auto special = nonFiniteFromString(*value_, options_->nonFinite)) return static_cast<float>(*special);
  expect(value_->is_number(), "Float");
  double value = value_->get<double>();
  // A number fits when it rounds to a finite float: up to the largest float
  // plus half its last step, so the shortest text of the largest float
  // (3.4028235e+38, a little above it) reads back.
  constexpr double firstNumberRoundingToInfinity = 0x1.ffffffp127;
  if (std::fabs(value) >= firstNumberRoundingToInfinity) {
    failCorrupted("The number " + numberText(*value_) + " does not fit in Float.");
  }
  return static_cast<float>(value);
}

platform::time::Timestamp Decoder::timestamp() const {
  if (options_->dates == DateStrategy::iso8601) {
    expect(value_->is_string(), "String");
    auto moment = platform::time::parseISO8601(value_->get_ref<const std::string&>());
    if (!moment) failCorrupted("Expected date string to be ISO8601-formatted.");
    return *moment;
  }
  expect(value_->is_number(), "Double");
  double seconds = value_->get<double>();
  auto moment = options_->dates == DateStrategy::secondsSince1970
                    ? platform::time::fromSecondsSince1970(seconds)
                    : platform::time::fromSecondsSinceReferenceDate(seconds);
  if (!moment) failCorrupted("The date " + numberText(*value_) + " lies outside the supported range.");
  return *moment;
}

KeyedDecoder Decoder::object() const {
  expect(value_->is_object(), "Dictionary<String, Any>");
  return KeyedDecoder(*this);
}

ArrayDecoder Decoder::array() const {
  expect(value_->is_array(), "Array<Any>");
  return ArrayDecoder(*this);
}

bool KeyedDecoder::contains(std::string_view key) const {
  return object_.raw().contains(std::string(key));
}

std::optional<Decoder> KeyedDecoder::find(std::string_view key) const {
  auto member = object_.raw().find(std::string(key));
  if (member == object_.raw().end()) return std::nullopt;
  return object_.child(*member);
}

Decoder KeyedDecoder::member(std::string_view key) const {
  if (auto found = find(key)) return *found;
  std::string path = object_.codingPath();
  if (!path.empty()) path += '.';
  path += key;
  throw DecodeError::keyNotFound(std::move(path), std::string(key));
}

void KeyedDecoder::forEach(
    const std::function<void(std::string_view key, const Decoder& value)>& visit) const {
  for (auto member = object_.raw().begin(); member != object_.raw().end(); ++member) {
    visit(member.key(), object_.child(member.value()));
  }
}

std::size_t ArrayDecoder::size() const { return array_.raw().size(); }

Decoder ArrayDecoder::at(std::size_t index) const { return array_.child(array_.raw()[index]); }

}  // namespace platform::json
