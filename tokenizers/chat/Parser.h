// Parses the tokens of a chat template into a syntax tree.
#pragma once

#include "tokenizers/chat/Ast.h"
#include "tokenizers/chat/Lexer.h"

namespace tokenizers::chat {

// Throws TokenizerError with the line for a syntax error.
Block parse(const std::vector<Token>& tokens);

}  // namespace tokenizers::chat
