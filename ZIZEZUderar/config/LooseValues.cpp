#include "ZIZEZUderar/config/LooseValues.h"

#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/json/Errors.h"

#include <stdexcept>

namespace zizezuderar {

std::int64_t IntOrIntArray::operator[](std::size_t position) const {
  if (values_.size() == 1) return values_.front();
  if (position >= values_.size()) {
    throw std::out_of_range("IntOrIntArray holds " + std::to_string(values_.size()) + " values; position " +
                            std::to_string(position) + " was asked for");
  }
  return values_[position];
}

void IntOrIntArray::requireCoverage(std::size_t count, std::string_view key) const {
  if (covers(count)) return;
  throw ModelFactoryError::invalidConfiguration(std::string(key) + " must hold one value or one per layer (" +
                                                std::to_string(count) + "); received " +
                                                std::to_string(values_.size()) + " values.");
}

IntOrIntArray IntOrIntArray::decode(const platform::json::Decoder& in) {
  try {
    return IntOrIntArray(in.decode<std::vector<std::int64_t>>());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return IntOrIntArray(in.int64());
  } catch (const platform::json::DecodeError&) {
  }
  in.failTypeMismatch("IntOrIntArray");
}

void IntOrIntArray::encode(platform::json::Encoder& out) const {
  if (values_.size() == 1) {
    out.integer(values_.front());
  } else {
    out.encode(values_);
  }
}

std::optional<std::string> StringOrNumber::stringValue() const {
  if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
  return std::nullopt;
}

std::optional<std::int64_t> StringOrNumber::asInt() const {
  switch (kind()) {
    case Kind::int_: return std::get<std::int64_t>(payload_);
    case Kind::ints: {
      const auto& values = std::get<std::vector<std::int64_t>>(payload_);
      if (values.size() == 1) return values.front();
      return std::nullopt;
    }
    case Kind::bool_: return std::get<bool>(payload_) ? 1 : 0;
    default: return std::nullopt;
  }
}

std::optional<float> StringOrNumber::asFloat() const {
  switch (kind()) {
    case Kind::int_: return static_cast<float>(std::get<std::int64_t>(payload_));
    case Kind::float_: return std::get<float>(payload_);
    case Kind::ints: {
      const auto& values = std::get<std::vector<std::int64_t>>(payload_);
      if (values.size() == 1) return static_cast<float>(values.front());
      return std::nullopt;
    }
    case Kind::floats: {
      const auto& values = std::get<std::vector<float>>(payload_);
      if (values.size() == 1) return values.front();
      return std::nullopt;
    }
    case Kind::bool_: return std::get<bool>(payload_) ? 1.0f : 0.0f;
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::int64_t>> StringOrNumber::asInts() const {
  switch (kind()) {
    case Kind::int_: return std::vector<std::int64_t>{std::get<std::int64_t>(payload_)};
    case Kind::ints: return std::get<std::vector<std::int64_t>>(payload_);
    default: return std::nullopt;
  }
}

std::optional<std::vector<float>> StringOrNumber::asFloats() const {
  switch (kind()) {
    case Kind::ints: {
      std::vector<float> values;
      for (std::int64_t value : std::get<std::vector<std::int64_t>>(payload_))
        values.push_back(static_cast<float>(value));
      return values;
    }
    case Kind::floats: return std::get<std::vector<float>>(payload_);
    case Kind::string: return std::nullopt;
    default: return std::vector<float>{*asFloat()};
  }
}

StringOrNumber StringOrNumber::decode(const platform::json::Decoder& in) {
  // Each attempt that fails is dropped; only the last one's error is thrown.
  try {
    return integer(in.int64());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return number(in.float32());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return integers(in.decode<std::vector<std::int64_t>>());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return numbers(in.decode<std::vector<float>>());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return boolean(in.boolean());
  } catch (const platform::json::DecodeError&) {
  }
  return string(in.string());
}

void StringOrNumber::encode(platform::json::Encoder& out) const {
  std::visit([&out](const auto& value) { out.encode(value); }, payload_);
}

}  // namespace zizezuderar

void platform::json::Codec<zizezuderar::LooseDictionary>::encode(Encoder& out,
                                                                 const zizezuderar::LooseDictionary& dictionary) {
  auto object = out.object();
  for (const auto& [key, value] : dictionary) object.field(key, value);
}

zizezuderar::LooseDictionary platform::json::Codec<zizezuderar::LooseDictionary>::decode(const Decoder& in) {
  zizezuderar::LooseDictionary dictionary;
  in.object().forEach([&dictionary](std::string_view key, const Decoder& value) {
    if (!value.isNull()) dictionary.emplace(std::string(key), value.decode<zizezuderar::StringOrNumber>());
  });
  return dictionary;
}
