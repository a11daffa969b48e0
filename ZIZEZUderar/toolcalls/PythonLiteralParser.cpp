#include "ZIZEZUderar/toolcalls/PythonLiteralParser.h"

#include "platform/unicode/CharacterCategory.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace zizezuderar::PythonLiteralParser {

namespace {

constexpr int maximumDepth = 32;

void appendCodePoint(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<nlohmann::json> parseTopLevel() {
    auto first = value();
    if (!first) return std::nullopt;
    skipWhitespace();
    if (atEnd()) return first;
    if (peek() != ',') return std::nullopt;
    nlohmann::json sequence = nlohmann::json::array({std::move(*first)});
    while (true) {
      ++at_;  // the comma
      skipWhitespace();
      if (atEnd()) return sequence;
      auto next = value();
      if (!next) return std::nullopt;
      sequence.push_back(std::move(*next));
      skipWhitespace();
      if (atEnd()) return sequence;
      if (peek() != ',') return std::nullopt;
    }
  }

 private:
  bool atEnd() const { return at_ >= text_.size(); }
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

  // The byte length of a whitespace character at the position, or 0.
  std::size_t whitespaceLength() const {
    if (atEnd()) return 0;
    const auto first = platform::unicode::codePoints(text_.substr(at_, std::min<std::size_t>(4, text_.size() - at_)));
    if (first.empty() || !platform::unicode::isWhitespace(first.front().value)) return 0;
    return first.front().bytes.size();
  }

  void skipWhitespace() {
    while (std::size_t length = whitespaceLength()) at_ += length;
  }

  bool startsString() const {
    const char c = peek();
    if (c == '\'' || c == '"') return true;
    return (c == 'r' || c == 'R' || c == 'u' || c == 'U') && (peek(1) == '\'' || peek(1) == '"');
  }

  std::optional<nlohmann::json> value() {
    if (depth_ >= maximumDepth) return std::nullopt;
    ++depth_;
    skipWhitespace();
    std::optional<nlohmann::json> result;
    if (!atEnd()) {
      if (startsString()) {
        result = string();
      } else if (peek() == '[' || peek() == '(') {
        result = sequence();
      } else if (peek() == '{') {
        result = dictionary();
      } else {
        result = atom();
      }
    }
    --depth_;
    return result;
  }

  std::optional<nlohmann::json> string() {
    auto text = stringLiteral();
    if (!text) return std::nullopt;
    skipWhitespace();
    while (!atEnd() && startsString()) {
      auto next = stringLiteral();
      if (!next) return std::nullopt;
      *text += *next;
      skipWhitespace();
    }
    return nlohmann::json(std::move(*text));
  }

  std::optional<std::uint32_t> hexDigits(int count) {
    if (at_ + count > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + count, value, 16);
    if (error != std::errc() || end != text_.data() + at_ + count) return std::nullopt;
    at_ += count;
    return value;
  }

  // One escape after a backslash of a non-raw literal; false fails it.
  bool escape(std::string& out) {
    if (atEnd()) return false;
    const char c = text_[at_++];
    switch (c) {
      case '\\': case '\'': case '"': out += c; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'a': out += '\a'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'v': out += '\v'; return true;
      case '\n': return true;
      case '\r':
        if (peek() == '\n') ++at_;
        return true;
      case 'x': case 'U': {
        const auto codePoint = hexDigits(c == 'x' ? 2 : 8);
        if (!codePoint || (*codePoint >= 0xD800 && *codePoint <= 0xDFFF) || *codePoint > 0x10FFFF) return false;
        appendCodePoint(out, *codePoint);
        return true;
      }
      case 'u': {
        auto codePoint = hexDigits(4);
        if (!codePoint || (*codePoint >= 0xDC00 && *codePoint <= 0xDFFF)) return false;
        if (*codePoint >= 0xD800 && *codePoint <= 0xDBFF) {
          if (peek() != '\\' || peek(1) != 'u') return false;
          at_ += 2;
          const auto low = hexDigits(4);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          *codePoint = 0x10000 + ((*codePoint - 0xD800) << 10) + (*low - 0xDC00);
        }
        appendCodePoint(out, *codePoint);
        return true;
      }
      default:
        if (c >= '0' && c <= '7') {
          std::uint32_t codePoint = static_cast<std::uint32_t>(c - '0');
          for (int more = 0; more < 2 && peek() >= '0' && peek() <= '7'; ++more) {
            codePoint = codePoint * 8 + static_cast<std::uint32_t>(text_[at_++] - '0');
          }
          appendCodePoint(out, codePoint);
          return true;
        }
        out += '\\';
        out += c;
        return true;
    }
  }

  std::optional<std::string> stringLiteral() {
    bool raw = false;
    if (peek() == 'r' || peek() == 'R') {
      raw = true;
      ++at_;
    } else if (peek() == 'u' || peek() == 'U') {
      ++at_;
    }
    const char quote = peek();
    ++at_;
    const bool triple = peek() == quote && peek(1) == quote;
    if (triple) at_ += 2;
    std::string out;
    while (true) {
      if (atEnd()) return std::nullopt;
      const char c = text_[at_];
      if (c == quote && (!triple || (peek(1) == quote && peek(2) == quote))) {
        at_ += triple ? 3 : 1;
        return out;
      }
      ++at_;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (raw) {
        if (atEnd()) return std::nullopt;
        out += '\\';
        out += text_[at_++];
        continue;
      }
      if (!escape(out)) return std::nullopt;
    }
  }

  std::optional<nlohmann::json> sequence() {
    const char closer = peek() == '[' ? ']' : ')';
    const bool parenthesised = closer == ')';
    ++at_;
    skipWhitespace();
    nlohmann::json elements = nlohmann::json::array();
    bool sawComma = false;
    if (peek() == closer) {
      ++at_;
      return elements;
    }
    while (true) {
      auto element = value();
      if (!element) return std::nullopt;
      elements.push_back(std::move(*element));
      skipWhitespace();
      if (peek() == closer) {
        ++at_;
        break;
      }
      if (peek() != ',') return std::nullopt;
      ++at_;
      sawComma = true;
      skipWhitespace();
      if (peek() == closer) {
        ++at_;
        break;
      }
    }
    if (parenthesised && !sawComma && elements.size() == 1) return elements[0];
    return elements;
  }

  std::optional<nlohmann::json> dictionary() {
    ++at_;
    skipWhitespace();
    nlohmann::json members = nlohmann::json::object();
    if (peek() == '}') {
      ++at_;
      return members;
    }
    while (true) {
      skipWhitespace();
      if (!startsString()) return std::nullopt;
      auto key = string();
      if (!key) return std::nullopt;
      skipWhitespace();
      if (peek() != ':') return std::nullopt;
      ++at_;
      auto member = value();
      if (!member) return std::nullopt;
      members[key->get<std::string>()] = std::move(*member);
      skipWhitespace();
      if (peek() == '}') {
        ++at_;
        return members;
      }
      if (peek() != ',') return std::nullopt;
      ++at_;
      skipWhitespace();
      if (peek() == '}') {
        ++at_;
        return members;
      }
    }
  }

  std::optional<nlohmann::json> atom() {
    const std::size_t start = at_;
    while (!atEnd() && whitespaceLength() == 0) {
      const char c = peek();
      if (c == ',' || c == ']' || c == '}' || c == ')') break;
      ++at_;
    }
    const std::string_view word = text_.substr(start, at_ - start);
    if (word.empty()) return std::nullopt;
    if (word == "True" || word == "true") return nlohmann::json(true);
    if (word == "False" || word == "false") return nlohmann::json(false);
    if (word == "None" || word == "null") return nlohmann::json(nullptr);
    std::string digits;
    for (char c : word) {
      if (c != '_') digits += c;
    }
    const std::string_view unsignedPart =
        !digits.empty() && (digits.front() == '+' || digits.front() == '-') ? std::string_view(digits).substr(1)
                                                                            : std::string_view(digits);
    if (!unsignedPart.empty() && unsignedPart.find_first_not_of("0123456789") == std::string_view::npos) {
      const std::string_view signedText = digits.front() == '+' ? std::string_view(digits).substr(1) : digits;
      std::int64_t integer = 0;
      const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), integer);
      if (error == std::errc() && end == signedText.data() + signedText.size()) return nlohmann::json(integer);
    }
    if (digits.empty() || std::string_view(" \t\n\v\f\r").find(digits.front()) != std::string_view::npos) {
      return std::nullopt;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double number = strtod_l(digits.c_str(), &end, cLocale);
    if (end != digits.c_str() + digits.size() || !std::isfinite(number)) return std::nullopt;
    return nlohmann::json(number);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int depth_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text) { return Reader(text).parseTopLevel(); }

}  // namespace zizezuderar::PythonLiteralParser
