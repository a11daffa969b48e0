// The byte-level alphabet: every byte mapped to a printable character, so that
// byte sequences can be spelled as vocabulary entries.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace tokenizers::detail {

// The UTF-8 spelling of each byte's character.
const std::array<std::string, 256>& byteLevelAlphabet();

// The byte a character of the alphabet stands for.
std::optional<unsigned char> byteOfAlphabetCharacter(char32_t c);

}  // namespace tokenizers::detail
