#include "platform/json/Encoder.h"

#include "platform/json/detail/Node.h"

#include <nlohmann/json.hpp>

namespace platform::json {
namespace {

detail::Node fromParsed(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  detail::Node node;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      break;
    case Type::boolean:
      node.value = value.get<bool>();
      break;
    case Type::number_integer:
      node.value = value.get<std::int64_t>();
      break;
    case Type::number_unsigned:
      node.value = value.get<std::uint64_t>();
      break;
    case Type::number_float:
      node.value = value.get<double>();
      break;
    case Type::string:
      node.value = value.get<std::string>();
      break;
    case Type::array: {
      detail::Array elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(fromParsed(element));
      node.value = std::move(elements);
      break;
    }
    case Type::object: {
      detail::Object members;
      members.reserve(value.size());
      for (const auto& [key, member] : value.items()) members.push_back({key, fromParsed(member)});
      node.value = std::move(members);
      break;
    }
    case Type::binary: {
      detail::Array bytes;
      for (auto byte : value.get_binary()) bytes.push_back({static_cast<std::int64_t>(byte)});
      node.value = std::move(bytes);
      break;
    }
  }
  return node;
}

}  // namespace

void Encoder::null() { node_->value = std::monostate{}; }
void Encoder::boolean(bool value) { node_->value = value; }
void Encoder::integer(std::int64_t value) { node_->value = value; }
void Encoder::unsignedInteger(std::uint64_t value) { node_->value = value; }
void Encoder::number(double value) { node_->value = value; }
void Encoder::number(float value) { node_->value = value; }
void Encoder::string(std::string_view value) { node_->value = std::string(value); }
void Encoder::raw(const nlohmann::json& value) { *node_ = fromParsed(value); }

void Encoder::timestamp(platform::time::Timestamp value) {
  switch (options_->dates) {
    case DateStrategy::iso8601:
      string(platform::time::formatISO8601(value));
      return;
    case DateStrategy::secondsSince1970:
      number(platform::time::secondsSince1970(value));
      return;
    case DateStrategy::secondsSinceReferenceDate:
      number(platform::time::secondsSinceReferenceDate(value));
      return;
  }
}

KeyedEncoder Encoder::object() {
  if (!std::holds_alternative<detail::Object>(node_->value)) node_->value = detail::Object{};
  return KeyedEncoder(*node_, *options_);
}

ArrayEncoder Encoder::array() {
  if (!std::holds_alternative<detail::Array>(node_->value)) node_->value = detail::Array{};
  return ArrayEncoder(*node_, *options_);
}

Encoder KeyedEncoder::member(std::string_view key) {
  auto& members = std::get<detail::Object>(node_->value);
  members.push_back({std::string(key), {}});
  return Encoder(members.back().value, *options_);
}

Encoder ArrayEncoder::next() {
  auto& elements = std::get<detail::Array>(node_->value);
  elements.emplace_back();
  return Encoder(elements.back(), *options_);
}

}  // namespace platform::json
