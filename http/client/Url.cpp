#include "http/client/Url.h"

#include "platform/crypto/Hex.h"

#include <curl/curl.h>

#include <memory>

namespace http {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The characters RFC 3986 allows in a path segment besides the unreserved
// ones and escapes: sub-delims, ":" and "@".
bool isSegmentPunctuation(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  platform::crypto::appendHex(out, c, platform::crypto::HexCase::upper);
}

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

}  // namespace

bool isHttpUrl(std::string_view text) {
  if (text.empty()) return false;
  const std::unique_ptr<CURLU, UrlHandleDeleter> url(curl_url());
  if (!url) return false;
  const std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  const std::string schemeText(scheme);
  curl_free(scheme);
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return false;
  const bool hasHost = host[0] != '\0';
  curl_free(host);
  // A query or fragment would end up in front of the appended paths.
  for (const CURLUPart part : {CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    char* value = nullptr;
    if (curl_url_get(url.get(), part, &value, 0) == CURLUE_OK) {
      curl_free(value);
      return false;
    }
  }
  return hasHost && (schemeText == "http" || schemeText == "https");
}

std::string appendPath(std::string_view base, std::string_view path) {
  std::string url(base);
  if (url.empty() || url.back() != '/') url += '/';
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    const bool keptEscape = c == '%' && i + 2 < path.size() && platform::crypto::isHexDigit(path[i + 1]) && platform::crypto::isHexDigit(path[i + 2]);
    if (isUnreserved(c) || isSegmentPunctuation(c) || c == '/' || keptEscape) {
      url += static_cast<char>(c);
    } else {
      appendEscaped(url, c);
    }
  }
  return url;
}

std::string percentEncodeSegment(std::string_view segment) {
  std::string encoded;
  for (const char character : segment) {
    const auto c = static_cast<unsigned char>(character);
    if (isUnreserved(c)) {
      encoded += character;
    } else {
      appendEscaped(encoded, c);
    }
  }
  return encoded;
}

}  // namespace http
