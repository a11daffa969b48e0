// Base64 text of binary data, the standard alphabet with "=" padding: the
// form in which the JSON codec writes and reads std::vector<std::byte>.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

std::string encodeBase64(std::span<const std::byte> bytes);

// The bytes of `text`, or nothing unless it is canonical padded Base64 of
// the standard alphabet (length a multiple of 4, no white space, no other
// character, unused trailing bits zero).
std::optional<std::vector<std::byte>> decodeBase64(std::string_view text);

}  // namespace platform::json
