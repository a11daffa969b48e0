// The one error type of the tokenizer library.
#pragma once

#include <stdexcept>
#include <string>

namespace tokenizers {

// Thrown for unreadable or malformed tokenizer files, configurations the
// library does not support, and chat templates that fail to parse or render.
// what() is a message for people.
class TokenizerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tokenizers
