// Reading the integers of stored cache metadata: decimal texts with an
// optional leading "+" or "-", one or more ASCII digits and nothing else,
// within the signed 64-bit range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zizezuderar {

/// The text's value, or absent when it is not such an integer.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept;

/// The text's value; throws KVCacheError "Corrupt prompt cache: <className>
/// metadata must contain integers." when it is not such an integer.
std::int64_t promptCacheInteger(std::string_view text, std::string_view className);

/// promptCacheInteger over every text in order; the first error is thrown.
std::vector<std::int64_t> promptCacheIntegers(const std::vector<std::string>& texts, std::string_view className);

/// Decimal text of an integer, in the C locale.
std::string decimalText(std::int64_t value);

/// Decimal integers joined by ","; absent pieces and texts that are not
/// integers are skipped when reading.
std::string joinDecimal(const std::vector<std::int64_t>& values);
std::vector<std::int64_t> splitDecimal(std::string_view text);

}  // namespace zizezuderar
