#include "Quib/providers/JSONValue.h"

#include "platform/json/Json.h"

namespace quib {

JSONValue JSONValue::object(Object members) {
  JSONValue value;
  value.value_ = std::make_shared<const Object>(std::move(members));
  return value;
}

JSONValue JSONValue::array(Array elements) {
  JSONValue value;
  value.value_ = std::make_shared<const Array>(std::move(elements));
  return value;
}

std::string JSONValue::jsonString() const noexcept {
  try {
    return platform::json::encode(*this);
  } catch (...) {
    return "{}";
  }
}

void JSONValue::encode(platform::json::Encoder& out) const {
  struct Writer {
    platform::json::Encoder& out;
    void operator()(std::monostate) { out.null(); }
    void operator()(const std::string& text) { out.string(text); }
    void operator()(double number) { out.number(number); }
    void operator()(bool flag) { out.boolean(flag); }
    void operator()(const std::shared_ptr<const Object>& members) {
      auto object = out.object();
      for (const auto& [key, member] : *members) object.field(key, member);
    }
    void operator()(const std::shared_ptr<const Array>& elements) {
      auto array = out.array();
      for (const auto& element : *elements) array.element(element);
    }
  };
  std::visit(Writer{out}, value_);
}

JSONValue JSONValue::decode(const platform::json::Decoder& in) {
  if (in.isNull()) return {};
  if (in.isBoolean()) return in.boolean();
  if (in.isNumber()) return in.number();
  if (in.isString()) return in.string();
  if (in.isArray()) {
    auto elements = in.array();
    Array values;
    values.reserve(elements.size());
    for (std::size_t index = 0; index < elements.size(); ++index) values.push_back(elements.element<JSONValue>(index));
    return array(std::move(values));
  }
  if (in.isObject()) {
    Object members;
    in.object().forEach([&](std::string_view key, const platform::json::Decoder& member) {
      members.emplace(std::string(key), member.decode<JSONValue>());
    });
    return object(std::move(members));
  }
  in.failTypeMismatch("JSONValue");
}

}  // namespace quib
