#include "embedding_models/StringOrNumber.h"

#include "platform/json/Errors.h"

namespace embedding_models {

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::optional<std::vector<std::int64_t>> StringOrNumber::asInts() const {
  if (auto v = std::get_if<std::int64_t>(&value_)) return std::vector<std::int64_t>{*v};
  if (auto a = std::get_if<std::vector<std::int64_t>>(&value_)) return *a;
  return std::nullopt;
}

std::optional<std::int64_t> StringOrNumber::asInt() const {
  if (auto v = std::get_if<std::int64_t>(&value_)) return *v;
  if (auto a = std::get_if<std::vector<std::int64_t>>(&value_); a && a->size() == 1) return a->front();
  return std::nullopt;
}

std::optional<std::vector<float>> StringOrNumber::asFloats() const {
  return std::visit(Overload{[](const std::string&) -> std::optional<std::vector<float>> { return std::nullopt; },
                             [](std::int64_t v) -> std::optional<std::vector<float>> {
                               return std::vector<float>{static_cast<float>(v)};
                             },
                             [](float v) -> std::optional<std::vector<float>> { return std::vector<float>{v}; },
                             [](const std::vector<std::int64_t>& a) -> std::optional<std::vector<float>> {
                               return std::vector<float>(a.begin(), a.end());
                             },
                             [](const std::vector<float>& a) -> std::optional<std::vector<float>> { return a; }},
                    value_);
}

std::optional<float> StringOrNumber::asFloat() const {
  if (auto v = std::get_if<std::int64_t>(&value_)) return static_cast<float>(*v);
  if (auto v = std::get_if<float>(&value_)) return *v;
  if (auto a = std::get_if<std::vector<std::int64_t>>(&value_); a && a->size() == 1)
    return static_cast<float>(a->front());
  if (auto a = std::get_if<std::vector<float>>(&value_); a && a->size() == 1) return a->front();
  return std::nullopt;
}

void StringOrNumber::encode(platform::json::Encoder& out) const {
  std::visit([&](const auto& payload) { out.encode(payload); }, value_);
}

StringOrNumber StringOrNumber::decode(const platform::json::Decoder& in) {
  // Each reading that does not fit throws; the next one is tried.
  try {
    return StringOrNumber(in.int64());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return StringOrNumber(in.float32());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return StringOrNumber(in.decode<std::vector<std::int64_t>>());
  } catch (const platform::json::DecodeError&) {
  }
  try {
    return StringOrNumber(in.decode<std::vector<float>>());
  } catch (const platform::json::DecodeError&) {
  }
  return StringOrNumber(in.string());
}

}  // namespace embedding_models
