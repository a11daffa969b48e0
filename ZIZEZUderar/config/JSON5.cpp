#include "ZIZEZUderar/config/JSON5.h"

#include "platform/json/Errors.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace zizezuderar {
namespace {

// One pass over JSON5 text that writes the strict JSON equivalent.
class JSON5Rewriter {
 public:
  explicit JSON5Rewriter(std::string_view text) : text_(text) { out_.reserve(text.size() + 16); }

  std::string run() {
    while (true) {
      const bool spaced = skipTrivia();
      if (atEnd()) break;
      const char c = text_[at_];
      if (pendingComma_) {
        pendingComma_ = false;
        if (c != '}' && c != ']') out_ += ',';
      }
      if (spaced) out_ += ' ';
      const std::size_t tokenStart = out_.size();
      if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':') {
        out_ += c;
        ++at_;
      } else if (c == ',') {
        // A comma must follow a value; only a closing bracket may follow it.
        if (lastToken_ == '\0' || lastToken_ == '{' || lastToken_ == '[' || lastToken_ == ':' || lastToken_ == ',') {
          fail("unexpected comma");
        }
        pendingComma_ = true;
        ++at_;
        lastToken_ = ',';
        continue;
      } else if (c == '"' || c == '\'') {
        writeString(c);
      } else if (isDigit(c) || c == '-' || c == '+' || c == '.') {
        writeNumber();
      } else if (isIdentifierStart(c)) {
        writeWord();
      } else {
        fail("unexpected character");
      }
      lastToken_ = out_[tokenStart];
    }
    // A comma with nothing after it stays, so that the parser refuses it.
    if (pendingComma_) out_ += ',';
    return std::move(out_);
  }

 private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  static bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
  }
  static bool isIdentifierPart(char c) { return isIdentifierStart(c) || isDigit(c); }

  bool atEnd() const { return at_ >= text_.size(); }
  bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

  [[noreturn]] void fail(const std::string& what) const {
    throw platform::json::DecodeError::dataCorrupted(
        "", "The given data was not valid JSON: " + what + " at offset " + std::to_string(at_) + ".");
  }

  // The length of a JSON5 white-space sequence at the cursor, or 0.
  std::size_t whiteSpaceLength() const {
    const char c = text_[at_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (startsWith("\xC2\xA0")) return 2;                                    // no-break space
    if (startsWith("\xEF\xBB\xBF")) return 3;                                // byte-order mark
    if (startsWith("\xE2\x80\xA8") || startsWith("\xE2\x80\xA9")) return 3;  // line and paragraph separators
    return 0;
  }

  // Skips white space and comments; returns whether anything was skipped.
  bool skipTrivia() {
    const std::size_t start = at_;
    while (!atEnd()) {
      if (const std::size_t length = whiteSpaceLength()) {
        at_ += length;
      } else if (startsWith("//")) {
        while (!atEnd() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      } else if (startsWith("/*")) {
        const std::size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) fail("unterminated comment");
        at_ = end + 2;
      } else {
        break;
      }
    }
    return at_ != start;
  }

  void writeUnicodeEscape(unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    out_ += "\\u00";
    out_ += digits[(value >> 4) & 0xF];
    out_ += digits[value & 0xF];
  }

  // Length of the line break at the cursor (LF, CR, CRLF, U+2028, U+2029),
  // or 0.
  std::size_t lineBreakLength() const {
    if (startsWith("\r\n")) return 2;
    if (text_[at_] == '\n' || text_[at_] == '\r') return 1;
    if (startsWith("\xE2\x80\xA8") || startsWith("\xE2\x80\xA9")) return 3;
    return 0;
  }

  void writeString(char quote) {
    ++at_;
    out_ += '"';
    while (true) {
      if (atEnd()) fail("unterminated string");
      const char c = text_[at_];
      if (c == quote) {
        ++at_;
        break;
      }
      if (c == '\n' || c == '\r') fail("line break inside a string");
      if (c == '\\') {
        writeEscape();
      } else if (c == '"') {
        out_ += "\\\"";
        ++at_;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        writeUnicodeEscape(static_cast<unsigned char>(c));
        ++at_;
      } else {
        out_ += c;
        ++at_;
      }
    }
    out_ += '"';
  }

  // The escape at the cursor (which is on the backslash).
  void writeEscape() {
    ++at_;
    if (atEnd()) fail("unterminated string");
    if (const std::size_t length = lineBreakLength()) {  // an escaped line break continues the string
      at_ += length;
      return;
    }
    const char c = text_[at_];
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '/': out_ += "/"; break;
      case 'b': out_ += "\\b"; break;
      case 'f': out_ += "\\f"; break;
      case 'n': out_ += "\\n"; break;
      case 'r': out_ += "\\r"; break;
      case 't': out_ += "\\t"; break;
      case 'v': writeUnicodeEscape(0x0B); break;
      case '0':
        if (at_ + 1 < text_.size() && isDigit(text_[at_ + 1])) fail("invalid escape");
        writeUnicodeEscape(0);
        break;
      case 'x': {
        if (at_ + 2 >= text_.size() || !isHexDigit(text_[at_ + 1]) || !isHexDigit(text_[at_ + 2])) {
          fail("invalid \\x escape");
        }
        unsigned value = 0;
        std::from_chars(text_.data() + at_ + 1, text_.data() + at_ + 3, value, 16);
        writeUnicodeEscape(value);
        at_ += 2;
        break;
      }
      case 'u':
        if (at_ + 4 >= text_.size()) fail("invalid \\u escape");
        for (std::size_t i = 1; i <= 4; ++i) {
          if (!isHexDigit(text_[at_ + i])) fail("invalid \\u escape");
        }
        out_ += "\\u";
        out_.append(text_.substr(at_ + 1, 4));
        at_ += 4;
        break;
      default:
        if (isDigit(c)) fail("invalid escape");
        // Any other character stands for itself; it is copied as it is
        // (a multi-byte character continues with the following bytes).
        if (c == '\'') {
          out_ += '\'';
        } else if (static_cast<unsigned char>(c) < 0x20) {
          writeUnicodeEscape(static_cast<unsigned char>(c));
        } else {
          out_ += c;
        }
        break;
    }
    ++at_;
  }

  void writeNumber() {
    std::string sign;
    if (text_[at_] == '-' || text_[at_] == '+') {
      if (text_[at_] == '-') sign = "-";
      ++at_;
    }
    if (startsWith("Infinity")) {
      at_ += 8;
      expectWordEnd();
      out_ += sign.empty() ? "\"inf\"" : "\"-inf\"";
      return;
    }
    if (startsWith("NaN")) {
      at_ += 3;
      expectWordEnd();
      out_ += "\"nan\"";
      return;
    }
    if (startsWith("0x") || startsWith("0X")) {
      writeHexadecimal(sign);
      return;
    }
    const std::string integerPart = takeDigits();
    std::string fraction;
    bool hasPoint = false;
    if (!atEnd() && text_[at_] == '.') {
      hasPoint = true;
      ++at_;
      fraction = takeDigits();
    }
    if (integerPart.empty() && fraction.empty()) fail("invalid number");
    out_ += sign;
    out_ += integerPart.empty() ? "0" : integerPart;
    if (hasPoint) {
      out_ += '.';
      out_ += fraction.empty() ? "0" : fraction;
    }
    if (!atEnd() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      out_ += 'e';
      ++at_;
      if (!atEnd() && (text_[at_] == '+' || text_[at_] == '-')) out_ += text_[at_++];
      const std::string exponent = takeDigits();
      if (exponent.empty()) fail("invalid number");
      out_ += exponent;
    }
    expectWordEnd();
  }

  void writeHexadecimal(const std::string& sign) {
    at_ += 2;
    const std::size_t start = at_;
    while (!atEnd() && isHexDigit(text_[at_])) ++at_;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value, 16);
    if (at_ == start || error != std::errc()) fail("invalid hexadecimal number");
    (void)end;
    expectWordEnd();
    out_ += sign;
    out_ += std::to_string(value);
  }

  std::string takeDigits() {
    const std::size_t start = at_;
    while (!atEnd() && isDigit(text_[at_])) ++at_;
    return std::string(text_.substr(start, at_ - start));
  }

  // A number or word must not run straight into letters or digits.
  void expectWordEnd() const {
    if (!atEnd() && (isIdentifierPart(text_[at_]) || text_[at_] == '.')) fail("invalid number");
  }

  // A bare word: a member name when a colon follows, otherwise a literal.
  void writeWord() {
    const std::size_t start = at_;
    while (!atEnd() && isIdentifierPart(text_[at_]) && whiteSpaceLength() == 0) ++at_;
    const std::string_view word = text_.substr(start, at_ - start);
    const std::size_t afterWord = at_;
    skipTrivia();
    const bool isKey = !atEnd() && text_[at_] == ':';
    at_ = afterWord;
    if (isKey) {
      out_ += '"';
      out_.append(word);
      out_ += '"';
    } else if (word == "true" || word == "false" || word == "null") {
      out_.append(word);
    } else if (word == "Infinity") {
      out_ += "\"inf\"";
    } else if (word == "NaN") {
      out_ += "\"nan\"";
    } else {
      at_ = start;
      fail("unexpected word");
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string out_;
  bool pendingComma_ = false;
  // The first character written for the last token ('"' for a string or
  // key, a digit or sign for a number), or '\0' before the first.
  char lastToken_ = '\0';
};

}  // namespace

std::string json5ToJSON(std::string_view text) { return JSON5Rewriter(text).run(); }

JSONDecoder JSONDecoder::json5() {
  JSONDecoder decoder;
  decoder.allowsJSON5_ = true;
  decoder.options_.nonFinite = platform::json::NonFiniteNumbers::strings;
  return decoder;
}

nlohmann::json JSONDecoder::parse(std::string_view text) const {
  if (!allowsJSON5_) return platform::json::parse(text);
  return platform::json::parse(json5ToJSON(text));
}

}  // namespace zizezuderar
