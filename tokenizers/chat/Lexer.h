// Splits a chat template into text and tag tokens, applying the whitespace
// rules: `-` on a tag strips the white space beside it, block tags and
// comments on a line of their own take that line's indentation with them
// (lstrip_blocks) and the newline after a block tag goes (trim_blocks). A
// single newline ending the template is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tokenizers::chat {

enum class TokenKind {
  text,
  expressionOpen,   // {{
  expressionClose,  // }}
  statementOpen,    // {%
  statementClose,   // %}
  name,
  string,
  integer,
  floating,
  symbol,  // operators and punctuation
  end,
};

struct Token {
  TokenKind kind;
  std::string text;  // for strings, the decoded contents
  std::size_t line;
};

// Throws TokenizerError for an unterminated tag, string or comment.
std::vector<Token> lex(std::string_view source);

}  // namespace tokenizers::chat
