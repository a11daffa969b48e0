#include "http/server/Request.h"

#include "platform/crypto/Hex.h"

namespace http::server {
std::string percentDecode(std::string_view text, bool plusAsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int high = platform::crypto::hexDigitValue(text[i + 1]);
      const int low = platform::crypto::hexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(plusAsSpace && c == '+' ? ' ' : c);
  }
  return decoded;
}

std::optional<std::string> Request::queryParameter(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto equals = pair.find('=');
    if (percentDecode(pair.substr(0, equals), true) != name) continue;
    return equals == std::string_view::npos ? std::string() : percentDecode(pair.substr(equals + 1), true);
  }
  return std::nullopt;
}

}  // namespace http::server
