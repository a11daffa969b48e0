#include "ZIZEZUderar/toolcalls/JSONValue.h"

#include "platform/json/Json.h"

#include <bit>
#include <cmath>
#include <limits>

namespace zizezuderar {

namespace {

// Whether `value` is exactly a signed 64-bit integer.
std::optional<std::int64_t> exactInteger(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  // 2^63 itself is out of range; every double below it converts exactly.
  constexpr double limit = 9223372036854775808.0;
  if (value < -limit || value >= limit) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

JSONValue JSONValue::from(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return null();
    case nlohmann::json::value_t::boolean:
      return boolean(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return integer(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto unsignedValue = value.get<std::uint64_t>();
      if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return integer(static_cast<std::int64_t>(unsignedValue));
      }
      return number(static_cast<double>(unsignedValue));
    }
    case nlohmann::json::value_t::number_float: {
      const double floatValue = value.get<double>();
      if (auto whole = exactInteger(floatValue)) return integer(*whole);
      return number(floatValue);
    }
    case nlohmann::json::value_t::string:
      return string(value.get<std::string>());
    case nlohmann::json::value_t::array: {
      Array elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(from(element));
      return array(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
      Object members;
      for (const auto& [key, member] : value.items()) members.emplace(key, from(member));
      return object(std::move(members));
    }
    case nlohmann::json::value_t::binary:
      break;
  }
  return string(value.dump());
}

std::optional<bool> JSONValue::boolValue() const {
  if (const bool* value = std::get_if<bool>(&payload_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
  if (const std::int64_t* value = std::get_if<std::int64_t>(&payload_)) return *value;
  return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
  if (const double* value = std::get_if<double>(&payload_)) return *value;
  return std::nullopt;
}

const std::string* JSONValue::stringValue() const { return std::get_if<std::string>(&payload_); }
const JSONValue::Array* JSONValue::arrayValue() const {
  const auto* elements = std::get_if<std::shared_ptr<const Array>>(&payload_);
  return elements ? elements->get() : nullptr;
}

const JSONValue::Object* JSONValue::objectValue() const {
  const auto* members = std::get_if<std::shared_ptr<const Object>>(&payload_);
  return members ? members->get() : nullptr;
}

nlohmann::json JSONValue::sendableValue() const {
  switch (kind()) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return std::get<bool>(payload_);
    case Kind::integer:
      return std::get<std::int64_t>(payload_);
    case Kind::number:
      return std::get<double>(payload_);
    case Kind::string:
      return std::get<std::string>(payload_);
    case Kind::array: {
      nlohmann::json elements = nlohmann::json::array();
      for (const JSONValue& element : *arrayValue()) elements.push_back(element.sendableValue());
      return elements;
    }
    case Kind::object: {
      nlohmann::json members = nlohmann::json::object();
      for (const auto& [key, member] : *objectValue()) members[key] = member.sendableValue();
      return members;
    }
  }
  return nullptr;
}

TemplateValue JSONValue::templateValue() const {
  switch (kind()) {
    case Kind::array: {
      TemplateValue elements = TemplateValue::array();
      for (const JSONValue& element : *arrayValue()) elements.push_back(element.templateValue());
      return elements;
    }
    case Kind::object: {
      TemplateValue members = TemplateValue::object();
      for (const auto& [key, member] : *objectValue()) members[key] = member.templateValue();
      return members;
    }
    default:
      return TemplateValue(sendableValue());
  }
}

nlohmann::json JSONValue::asSchema() const {
  switch (kind()) {
    case Kind::null:
      return {{"type", "null"}};
    case Kind::boolean:
      return {{"type", "boolean"}};
    case Kind::integer:
      return {{"type", "integer"}};
    case Kind::number:
      return {{"type", "number"}};
    case Kind::string:
      return {{"type", "string"}};
    case Kind::array: {
      nlohmann::json schema = {{"type", "array"}};
      const Array& elements = *arrayValue();
      if (!elements.empty()) schema["items"] = elements.front().asSchema();
      return schema;
    }
    case Kind::object: {
      nlohmann::json properties = nlohmann::json::object();
      for (const auto& [key, member] : *objectValue()) properties[key] = member.asSchema();
      return {{"type", "object"}, {"properties", properties}};
    }
  }
  return nlohmann::json::object();
}

void JSONValue::encode(platform::json::Encoder& out) const { out.raw(sendableValue()); }

JSONValue JSONValue::decode(const platform::json::Decoder& in) { return from(in.raw()); }

bool JSONValue::operator==(const JSONValue& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::array:
      return *arrayValue() == *other.arrayValue();
    case Kind::object:
      return *objectValue() == *other.objectValue();
    default:
      // double == double already makes 0.0 equal to -0.0.
      return payload_ == other.payload_;
  }
}

std::size_t JSONValue::hash() const noexcept {
  std::size_t seed = static_cast<std::size_t>(kind());
  switch (kind()) {
    case Kind::null:
      break;
    case Kind::boolean:
      combine(seed, std::get<bool>(payload_) ? 1 : 0);
      break;
    case Kind::integer:
      combine(seed, std::hash<std::int64_t>{}(std::get<std::int64_t>(payload_)));
      break;
    case Kind::number: {
      double value = std::get<double>(payload_);
      if (value == 0) value = 0;  // both zeros hash alike
      combine(seed, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(value)));
      break;
    }
    case Kind::string:
      combine(seed, std::hash<std::string>{}(std::get<std::string>(payload_)));
      break;
    case Kind::array: {
      const Array& elements = *arrayValue();
      combine(seed, elements.size());
      for (const JSONValue& element : elements) combine(seed, element.hash());
      break;
    }
    case Kind::object:
      combine(seed, hashMembers(*objectValue()));
      break;
  }
  return seed;
}

std::size_t hashMembers(const JSONObject& members) noexcept {
  // A sum of member hashes, so that the order plays no part.
  std::size_t sum = 0;
  for (const auto& [key, member] : members) {
    std::size_t memberSeed = std::hash<std::string>{}(key);
    combine(memberSeed, member.hash());
    sum += memberSeed;
  }
  return sum;
}

}  // namespace zizezuderar
