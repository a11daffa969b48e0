// Code-point level helpers the tokenizer components share: UTF-8 decoding
// and encoding, character classes and the normalisation forms. Pure
// functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tokenizers::detail {

// Decodes the code point at `position` of well-formed UTF-8 text and moves
// `position` past it.
char32_t nextCodePoint(std::string_view text, std::size_t& position);

// Byte length of the UTF-8 sequence that starts with `lead`.
std::size_t sequenceLength(unsigned char lead);

void appendUtf8(std::string& out, char32_t codePoint);
std::string toUtf8(char32_t codePoint);

// `bytes` as well-formed UTF-8: every maximal ill-formed subpart becomes one
// U+FFFD, as the WHATWG decoder does.
std::string sanitizeUtf8(std::string_view bytes);

bool isWhitespace(char32_t c);      // White_Space property
bool isAlphabetic(char32_t c);      // letters (L*)
bool isNumeric(char32_t c);         // numbers (N*)
bool isAlphanumeric(char32_t c);
bool isPunctuation(char32_t c);     // P* or ASCII punctuation
bool isControl(char32_t c);         // C* categories
bool isNonspacingMark(char32_t c);  // Mn
bool isChineseCharacter(char32_t c);

enum class NormalForm { nfc, nfd, nfkc, nfkd };
std::string normalize(std::string_view text, NormalForm form);

// Full Unicode lower-casing, character by character (no context rules such
// as the final sigma).
std::string lowercase(std::string_view text);
// Full Unicode upper-casing.
std::string uppercase(std::string_view text);

}  // namespace tokenizers::detail
