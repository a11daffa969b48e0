#include "ZIZEZUderar/cache/PromptCacheInteger.h"

#include <charconv>

#include "ZIZEZUderar/cache/KVCacheError.h"

namespace zizezuderar {

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign attached so that the most negative value fits.
  std::string signedDigits = negative ? "-" : "";
  signedDigits.append(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
  if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
  return value;
}

std::int64_t promptCacheInteger(std::string_view text, std::string_view className) {
  if (const auto value = parseDecimalInteger(text)) return *value;
  throw KVCacheError("Corrupt prompt cache: " + std::string(className) + " metadata must contain integers.");
}

std::vector<std::int64_t> promptCacheIntegers(const std::vector<std::string>& texts, std::string_view className) {
  std::vector<std::int64_t> values;
  values.reserve(texts.size());
  for (const auto& text : texts) values.push_back(promptCacheInteger(text, className));
  return values;
}

std::string decimalText(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string joinDecimal(const std::vector<std::int64_t>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += decimalText(values[i]);
  }
  return text;
}

std::vector<std::int64_t> splitDecimal(std::string_view text) {
  std::vector<std::int64_t> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    if (const auto value = parseDecimalInteger(text.substr(start, end - start))) values.push_back(*value);
    start = end + 1;
  }
  return values;
}

}  // namespace zizezuderar
