#include "platform/url/Rfc3986.h"

#include "platform/crypto/Hex.h"

#include <arpa/inet.h>

#include <cstddef>

namespace platform::url {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Whether every character of `text` is unreserved, a sub-delim, a character
// of `extra`, or part of a well-formed percent-encoding.
bool consistsOf(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!crypto::isHexDigit(text[i + 1]) || !crypto::isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isPath(std::string_view text) { return consistsOf(text, ":@/"); }

bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text.front())) return false;
  for (char c : text) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isIPLiteral(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (!inner.empty() && (inner.front() == 'v' || inner.front() == 'V')) {
    const auto dot = inner.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == inner.size()) return false;
    for (char c : inner.substr(1, dot - 1)) {
      if (!crypto::isHexDigit(c)) return false;
    }
    for (char c : inner.substr(dot + 1)) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  const std::string address(inner);
  unsigned char parsed[16];
  return address.find('%') == std::string::npos && ::inet_pton(AF_INET6, address.c_str(), parsed) == 1;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool isAuthority(std::string_view text) {
  const auto at = text.find('@');
  if (at != std::string_view::npos) {
    if (!consistsOf(text.substr(0, at), ":")) return false;
    text.remove_prefix(at + 1);
  }
  std::string_view host = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(0, close + 1);
    if (!isIPLiteral(host)) return false;
    text.remove_prefix(close + 1);
  } else {
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    if (!consistsOf(host, "")) return false;  // reg-name, IPv4 included
    text.remove_prefix(host.size());
  }
  if (text.empty()) return true;
  if (text.front() != ':') return false;
  for (char c : text.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// "//" authority path-abempty, or a path of the given form.
bool isHierarchicalPart(std::string_view text, bool relative) {
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const auto slash = text.find('/');
    const std::string_view authority = text.substr(0, slash);
    return isAuthority(authority) && isPath(text.substr(authority.size()));
  }
  if (relative) {
    // path-noscheme: the first segment holds no ":".
    const std::string_view firstSegment = text.substr(0, text.find('/'));
    if (firstSegment.find(':') != std::string_view::npos) return false;
  }
  return isPath(text);
}

}  // namespace

bool isURIReference(std::string_view text) {
  const auto hash = text.find('#');
  if (hash != std::string_view::npos) {
    if (!consistsOf(text.substr(hash + 1), ":@/?")) return false;
    text = text.substr(0, hash);
  }
  const auto question = text.find('?');
  if (question != std::string_view::npos) {
    if (!consistsOf(text.substr(question + 1), ":@/?")) return false;
    text = text.substr(0, question);
  }
  const auto colon = text.find(':');
  const auto slash = text.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) &&
      isScheme(text.substr(0, colon))) {
    return isHierarchicalPart(text.substr(colon + 1), false);
  }
  return isHierarchicalPart(text, true);
}

std::string percentEncodingPath(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/') {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      crypto::appendHex(encoded, static_cast<std::uint8_t>(c), crypto::HexCase::upper);
    }
  }
  return encoded;
}

}  // namespace platform::url
