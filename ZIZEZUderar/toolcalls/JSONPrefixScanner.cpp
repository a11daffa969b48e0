#include "ZIZEZUderar/toolcalls/JSONPrefixScanner.h"

namespace zizezuderar {

namespace {

bool isJSONWhitespace(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }
bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }
bool isHexDigit(char byte) {
  return isDigit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}
bool mayStop(JSONPrefixScanner::NumberState state) {
  using S = JSONPrefixScanner::NumberState;
  return state == S::zero || state == S::integer || state == S::fraction || state == S::exponentDigits;
}

}  // namespace

std::optional<JSONPrefixScanner::NumberState> JSONPrefixScanner::next(NumberState state, char byte) {
  using S = NumberState;
  const bool digit = isDigit(byte);
  const bool exponentMark = byte == 'e' || byte == 'E';
  switch (state) {
    case S::sign:
      if (byte == '0') return S::zero;
      if (digit) return S::integer;
      return std::nullopt;
    case S::zero:
      if (byte == '.') return S::point;
      if (exponentMark) return S::exponent;
      return std::nullopt;
    case S::integer:
      if (digit) return S::integer;
      if (byte == '.') return S::point;
      if (exponentMark) return S::exponent;
      return std::nullopt;
    case S::point:
      if (digit) return S::fraction;
      return std::nullopt;
    case S::fraction:
      if (digit) return S::fraction;
      if (exponentMark) return S::exponent;
      return std::nullopt;
    case S::exponent:
      if (digit) return S::exponentDigits;
      if (byte == '+' || byte == '-') return S::exponentSign;
      return std::nullopt;
    case S::exponentSign:
    case S::exponentDigits:
      if (digit) return S::exponentDigits;
      return std::nullopt;
  }
  return std::nullopt;
}

void JSONPrefixScanner::finishValue() {
  expectation_ = parents_.empty() ? Expectation::end : parents_.back();
}

void JSONPrefixScanner::closeContainer() {
  parents_.pop_back();
  finishValue();
}

JSONPrefixScanner::Step JSONPrefixScanner::handle(char byte) {
  switch (token_) {
    case TokenKind::number:
      if (auto state = next(number_, byte)) {
        number_ = *state;
        return Step::accept;
      }
      if (!mayStop(number_)) return Step::invalid;
      token_ = TokenKind::none;
      finishValue();
      return Step::reexamine;
    case TokenKind::string:
      if (byte == '"') {
        token_ = TokenKind::none;
        if (tokenIsKey_) {
          expectation_ = Expectation::colon;
        } else {
          finishValue();
        }
        return Step::accept;
      }
      if (byte == '\\') {
        token_ = TokenKind::escape;
        return Step::accept;
      }
      return static_cast<unsigned char>(byte) < 0x20 ? Step::invalid : Step::accept;
    case TokenKind::escape:
      switch (byte) {
        case 'b': case 'f': case 'n': case 'r': case 't': case '"': case '/': case '\\':
          token_ = TokenKind::string;
          return Step::accept;
        case 'u':
          token_ = TokenKind::unicode;
          unicodeRemaining_ = 4;
          return Step::accept;
        default:
          return Step::invalid;
      }
    case TokenKind::unicode:
      if (!isHexDigit(byte)) return Step::invalid;
      if (--unicodeRemaining_ == 0) token_ = TokenKind::string;
      return Step::accept;
    case TokenKind::literal:
      if (literalRemaining_.empty() || byte != literalRemaining_.front()) return Step::invalid;
      literalRemaining_.remove_prefix(1);
      if (literalRemaining_.empty()) {
        token_ = TokenKind::none;
        finishValue();
      }
      return Step::accept;
    case TokenKind::none:
      return handleBetweenTokens(byte);
  }
  return Step::invalid;
}

JSONPrefixScanner::Step JSONPrefixScanner::handleBetweenTokens(char byte) {
  if (expectation_ == Expectation::end) return Step::complete;
  if (isJSONWhitespace(byte)) return Step::accept;

  const auto openContainer = [this](Expectation separator, Expectation inside) {
    if (parents_.size() >= maximumDepth) return Step::tooDeep;
    parents_.push_back(separator);
    expectation_ = inside;
    return Step::accept;
  };
  const auto beginValue = [&](char first) -> Step {
    switch (first) {
      case '"':
        token_ = TokenKind::string;
        tokenIsKey_ = false;
        return Step::accept;
      case '-':
        token_ = TokenKind::number;
        number_ = NumberState::sign;
        return Step::accept;
      case '0':
        token_ = TokenKind::number;
        number_ = NumberState::zero;
        return Step::accept;
      case 't':
        token_ = TokenKind::literal;
        literalRemaining_ = "rue";
        return Step::accept;
      case 'f':
        token_ = TokenKind::literal;
        literalRemaining_ = "alse";
        return Step::accept;
      case 'n':
        token_ = TokenKind::literal;
        literalRemaining_ = "ull";
        return Step::accept;
      case '{':
        return openContainer(Expectation::objectSeparator, Expectation::keyOrEnd);
      case '[':
        return openContainer(Expectation::arraySeparator, Expectation::arrayValueOrEnd);
      default:
        if (isDigit(first)) {
          token_ = TokenKind::number;
          number_ = NumberState::integer;
          return Step::accept;
        }
        return Step::invalid;
    }
  };
  const auto beginKey = [this] {
    token_ = TokenKind::string;
    tokenIsKey_ = true;
    return Step::accept;
  };

  switch (expectation_) {
    case Expectation::value:
      return beginValue(byte);
    case Expectation::arrayValueOrEnd:
      if (byte == ']') {
        closeContainer();
        return Step::accept;
      }
      return beginValue(byte);
    case Expectation::keyOrEnd:
      if (byte == '"') return beginKey();
      if (byte == '}') {
        closeContainer();
        return Step::accept;
      }
      return Step::invalid;
    case Expectation::key:
      return byte == '"' ? beginKey() : Step::invalid;
    case Expectation::colon:
      if (byte != ':') return Step::invalid;
      expectation_ = Expectation::value;
      return Step::accept;
    case Expectation::arraySeparator:
      if (byte == ',') {
        expectation_ = Expectation::value;
        return Step::accept;
      }
      if (byte == ']') {
        closeContainer();
        return Step::accept;
      }
      return Step::invalid;
    case Expectation::objectSeparator:
      if (byte == ',') {
        expectation_ = Expectation::key;
        return Step::accept;
      }
      if (byte == '}') {
        closeContainer();
        return Step::accept;
      }
      return Step::invalid;
    case Expectation::end:
      break;
  }
  return Step::invalid;
}

JSONPrefixScanner::Result JSONPrefixScanner::scan(std::string_view text) {
  while (consumed_ < text.size()) {
    switch (handle(text[consumed_])) {
      case Step::reexamine:
        continue;
      case Step::invalid:
        return Result::invalid();
      case Step::tooDeep:
        return Result::tooDeep();
      case Step::complete:
        return Result::complete(consumed_);
      case Step::accept:
        ++consumed_;
        if (expectation_ == Expectation::end && token_ == TokenKind::none) return Result::complete(consumed_);
        break;
    }
  }
  return Result::needsMoreInput();
}

}  // namespace zizezuderar
