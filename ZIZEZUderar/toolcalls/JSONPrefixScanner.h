// Finds where the first JSON value at the start of a growing text ends,
// without building it and without rescanning: each scan examines only the
// bytes that arrived since the previous one.
//
// One JSON value (object, array, string, number, true, false, null) with
// whitespace (space, tab, line feed, carriage return) around tokens; string
// escapes and number syntax are checked, UTF-8 inside strings is not. At
// most 256 containers may be open at once.
//
// A scanner starts fresh for each candidate value and is fed the same text,
// extended at its end, until it answers complete, invalid or tooDeep. It is
// a plain value owned by one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zizezuderar {

class JSONPrefixScanner {
 public:
  enum class Expectation { value, arrayValueOrEnd, keyOrEnd, key, colon, arraySeparator, objectSeparator, end };
  enum class NumberState { sign, zero, integer, point, fraction, exponent, exponentSign, exponentDigits };

  struct Result {
    enum class Kind { complete, needsMoreInput, invalid, tooDeep };
    Kind kind;
    // complete: UTF-8 bytes from the start of the text through the value's
    // last byte, leading whitespace included.
    std::size_t length = 0;

    static Result complete(std::size_t length) { return {Kind::complete, length}; }
    static Result needsMoreInput() { return {Kind::needsMoreInput, 0}; }
    static Result invalid() { return {Kind::invalid, 0}; }
    static Result tooDeep() { return {Kind::tooDeep, 0}; }
    bool operator==(const Result&) const = default;
  };

  static constexpr std::size_t maximumDepth = 256;

  // Resumes at byte `consumed()`. REQUIRES: `text` begins with the text of
  // the previous call (and so is at least `consumed()` bytes long). A number
  // at the top level is complete only once a byte follows it.
  Result scan(std::string_view text);

  std::size_t consumed() const noexcept { return consumed_; }

  // The state after `byte` continues a number in `state`, or nothing.
  static std::optional<NumberState> next(NumberState state, char byte);

 private:
  enum class TokenKind { string, escape, unicode, literal, number, none };

  // What a byte does; `reexamine` looks at the same byte again.
  enum class Step { accept, reexamine, invalid, tooDeep, complete };

  Step handle(char byte);
  Step handleBetweenTokens(char byte);
  void finishValue();
  void closeContainer();

  Expectation expectation_ = Expectation::value;
  std::vector<Expectation> parents_;
  TokenKind token_ = TokenKind::none;
  bool tokenIsKey_ = false;
  int unicodeRemaining_ = 0;
  std::string_view literalRemaining_;
  NumberState number_ = NumberState::sign;
  std::size_t consumed_ = 0;
};

}  // namespace zizezuderar
