// Every normaliser, pre-tokeniser and decoder kind against the same component
// of the reference implementation, on small inputs chosen to show its rules.
#include "tokenizers/testing/ReferenceRunner.h"

#include "tokenizers/Decoder.h"
#include "tokenizers/Error.h"
#include "tokenizers/Normalizer.h"
#include "tokenizers/PreTokenizer.h"

#include <gtest/gtest.h>

namespace tokenizers {
namespace {

using Json = nlohmann::ordered_json;

// A character map with "a" -> "A!" and "b" -> "bee".
constexpr const char* tinyCharsMap =
    "AAQAAAAEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAGEFAAAAAAAAAwAAAGIFAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABBIQBiZWUA";

const std::vector<std::string> normalizerInputs = {
    "",
    "Héllo WÖRLD",
    "  spaced \t out \n ",
    "\xEF\xAC\x81 \xE2\x91\xA0 \xE2\x84\xAB \xC2\xBD",  // ligature, circled one, angstrom, one half
    "e\xCC\x81 a\xCC\x88 \xC3\xA9",                    // combining and precomposed accents
    "\xC4\xB0stanbul \xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3",  // dotted I, final sigma
    "a\tb\nc\x01" "d\xE2\x80\x8B" "e\xEF\xBF\xBD" "f",  // controls, zero width space, U+FFFD
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 mixed",       // CJK
    "abba cab a\xCC\x81",                               // charsmap hits
};

const std::vector<std::pair<std::string, Json>> normalizers = {
    {"NFC", {{"type", "NFC"}}},
    {"NFD", {{"type", "NFD"}}},
    {"NFKC", {{"type", "NFKC"}}},
    {"NFKD", {{"type", "NFKD"}}},
    {"Lowercase", {{"type", "Lowercase"}}},
    {"Strip", {{"type", "Strip"}, {"strip_left", true}, {"strip_right", true}}},
    {"Strip right", {{"type", "Strip"}, {"strip_left", false}, {"strip_right", true}}},
    {"StripAccents after NFD",
     {{"type", "Sequence"}, {"normalizers", Json::array({Json{{"type", "NFD"}}, Json{{"type", "StripAccents"}}})}}},
    {"Replace string", {{"type", "Replace"}, {"pattern", {{"String", " "}}}, {"content", "\xE2\x96\x81"}}},
    {"Replace regex", {{"type", "Replace"}, {"pattern", {{"Regex", "\\s+"}}}, {"content", "_"}}},
    {"Prepend", {{"type", "Prepend"}, {"prepend", "\xE2\x96\x81"}}},
    {"BertNormalizer",
     {{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", true}, {"strip_accents", nullptr}, {"lowercase", true}}},
    {"BertNormalizer cased",
     {{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", false}, {"strip_accents", false}, {"lowercase", false}}},
    {"Precompiled", {{"type", "Precompiled"}, {"precompiled_charsmap", tinyCharsMap}}},
    {"Sequence", {{"type", "Sequence"}, {"normalizers", Json::array({Json{{"type", "NFKC"}}, Json{{"type", "Lowercase"}}})}}},
};

const std::vector<std::string> preTokenizerInputs = {
    "",
    "Hello, world! It's 2024...",
    "  leading and trailing  ",
    "tabs\tand\nnewlines\r\n",
    "a1b22c333 4444",
    "\xE4\xB8\xAD\xE6\x96\x87 caf\xC3\xA9 \xF0\x9F\x98\x80!",
    "don't stop--now?!",
    "\xE2\x96\x81" "already\xE2\x96\x81" "marked",
    // Numbers Unicode added after version 14 (Kaktovik, Kawi, Nag Mundari,
    // outlined digits), after spaces and between letters.
    "a \U0001D2C0\U0001D2C1\U0001D2C2\U0001D2C3 b \U00011F50\U00011F51x\U0001E4F0 \U0001CCF0!",
};

Json split(const char* behavior, bool invert, Json pattern = Json{{"Regex", "\\s+"}}) {
  return {{"type", "Split"}, {"pattern", std::move(pattern)}, {"behavior", behavior}, {"invert", invert}};
}

const std::vector<std::pair<std::string, Json>> preTokenizers = {
    {"ByteLevel", {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}},
    {"ByteLevel without regex", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", false}}},
    {"Split removed", split("Removed", false)},
    {"Split isolated", split("Isolated", false)},
    {"Split merged with previous", split("MergedWithPrevious", false)},
    {"Split merged with next", split("MergedWithNext", false)},
    {"Split contiguous", split("Contiguous", false, Json{{"Regex", "\\d"}})},
    {"Split inverted", split("Removed", true, Json{{"Regex", "\\w+"}})},
    {"Split string", split("Isolated", false, Json{{"String", " "}})},
    {"Split numbers",
     split("Isolated", false,
           Json{{"Regex", "[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s+"}})},
    {"Split not numbers", split("Removed", false, Json{{"Regex", "\\P{N}+"}})},
    {"Split decimal digits", split("Isolated", false, Json{{"Regex", "\\d|[\\p{Nd}]"}})},
    {"Metaspace always", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "always"}, {"split", true}}},
    {"Metaspace first", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "first"}, {"split", true}}},
    {"Metaspace never, no split", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "never"}, {"split", false}}},
    {"Whitespace", {{"type", "Whitespace"}}},
    {"WhitespaceSplit", {{"type", "WhitespaceSplit"}}},
    {"BertPreTokenizer", {{"type", "BertPreTokenizer"}}},
    {"Punctuation", {{"type", "Punctuation"}, {"behavior", "Isolated"}}},
    {"Punctuation merged", {{"type", "Punctuation"}, {"behavior", "MergedWithPrevious"}}},
    {"Digits", {{"type", "Digits"}, {"individual_digits", false}}},
    {"Digits individual", {{"type", "Digits"}, {"individual_digits", true}}},
    {"CharDelimiterSplit", {{"type", "CharDelimiterSplit"}, {"delimiter", "-"}}},
    {"Sequence",
     {{"type", "Sequence"},
      {"pretokenizers", Json::array({Json{{"type", "WhitespaceSplit"}}, Json{{"type", "Digits"}, {"individual_digits", true}}})}}},
};

const std::vector<std::vector<std::string>> decoderInputs = {
    {},
    {"\xE2\x96\x81Hello", "\xE2\x96\x81wor", "ld", "!"},
    {"hel", "##lo", "world", ".", "do", "n't", "##s"},
    {"<0x48>", "i", "<0xE2>", "<0x82>", "<0xAC>", "<0xE2>", "<0x82>", "x", "<0xZZ>"},
    {"\xC4\xA0Hello", "\xC4\xA0w\xC3\xB6rld", "\xC4\x8A", "<|special|>"},
    {"__a__", "_b", "c_"},
    {"low</w>", "er</w>", "new", "est</w>"},
};

const std::vector<std::pair<std::string, Json>> decoders = {
    {"ByteLevel", {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}},
    {"Metaspace", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "always"}, {"split", true}}},
    {"Metaspace never", {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "never"}, {"split", true}}},
    {"WordPiece", {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}}},
    {"WordPiece raw", {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", false}}},
    {"ByteFallback", {{"type", "ByteFallback"}}},
    {"Fuse", {{"type", "Fuse"}}},
    {"Strip", {{"type", "Strip"}, {"content", "_"}, {"start", 1}, {"stop", 2}}},
    {"Replace", {{"type", "Replace"}, {"pattern", {{"String", "\xE2\x96\x81"}}}, {"content", " "}}},
    {"BPEDecoder", {{"type", "BPEDecoder"}, {"suffix", "</w>"}}},
    {"Sequence",
     {{"type", "Sequence"},
      {"decoders", Json::array({Json{{"type", "Replace"}, {"pattern", {{"String", "\xE2\x96\x81"}}}, {"content", " "}},
                                Json{{"type", "ByteFallback"}}, Json{{"type", "Fuse"}},
                                Json{{"type", "Strip"}, {"content", " "}, {"start", 1}, {"stop", 0}}})}}},
};

nlohmann::json referenceResults(const char* kind, const std::vector<std::pair<std::string, Json>>& components, const Json& inputs) {
  Json request;
  for (const auto& [name, description] : components) {
    request["components"].push_back({{"kind", kind}, {"description", description}, {"inputs", inputs}});
  }
  return testing::runReference("components.js", request)["results"];
}

TEST(Components, NormalizersMatchTheReference) {
  const auto expected = referenceResults("normalizer", normalizers, normalizerInputs);
  for (std::size_t c = 0; c < normalizers.size(); ++c) {
    const auto normalizer = makeNormalizer(nlohmann::json::parse(normalizers[c].second.dump()));
    for (std::size_t i = 0; i < normalizerInputs.size(); ++i) {
      EXPECT_EQ(normalizer->normalize(normalizerInputs[i]), expected[c][i].get<std::string>())
          << normalizers[c].first << " of `" << normalizerInputs[i] << "`";
    }
  }
}

TEST(Components, PreTokenizersMatchTheReference) {
  const auto expected = referenceResults("pre_tokenizer", preTokenizers, preTokenizerInputs);
  for (std::size_t c = 0; c < preTokenizers.size(); ++c) {
    const auto preTokenizer = makePreTokenizer(nlohmann::json::parse(preTokenizers[c].second.dump()));
    for (std::size_t i = 0; i < preTokenizerInputs.size(); ++i) {
      Fragments fragments{{preTokenizerInputs[i], 0, {}}};
      preTokenizer->split(fragments);
      std::vector<std::string> texts;
      for (const auto& fragment : fragments) texts.push_back(fragment.text);
      EXPECT_EQ(texts, expected[c][i].get<std::vector<std::string>>())
          << preTokenizers[c].first << " of `" << preTokenizerInputs[i] << "`";
    }
  }
}

TEST(Components, DecodersMatchTheReference) {
  const auto expected = referenceResults("decoder", decoders, decoderInputs);
  for (std::size_t c = 0; c < decoders.size(); ++c) {
    const auto decoder = makeDecoder(nlohmann::json::parse(decoders[c].second.dump()));
    for (std::size_t i = 0; i < decoderInputs.size(); ++i) {
      std::string decoded;
      for (const auto& part : decoder->decodeChain(decoderInputs[i])) decoded += part;
      EXPECT_EQ(decoded, expected[c][i].get<std::string>()) << decoders[c].first << " of input #" << i;
    }
  }
}

// The map's rules spelled out: a short grapheme the map knows by its first
// character is replaced whole (accent and all), other characters one by one;
// an empty map changes nothing and a truncated one is refused.
TEST(Components, PrecompiledCharacterMapReplacesGraphemes) {
  const auto normalizer = makeNormalizer(nlohmann::json{{"type", "Precompiled"}, {"precompiled_charsmap", tinyCharsMap}});
  EXPECT_EQ(normalizer->normalize("abba cab"), "A!beebeeA! cA!bee");
  EXPECT_EQ(normalizer->normalize("a\xCC\x81 e\xCC\x81 x"), "A! e\xCC\x81 x");
  EXPECT_EQ(makeNormalizer(nlohmann::json{{"type", "Precompiled"}, {"precompiled_charsmap", ""}})->normalize("abc"), "abc");
  EXPECT_THROW(makeNormalizer(nlohmann::json{{"type", "Precompiled"}, {"precompiled_charsmap", "AAAA"}}), TokenizerError);
}

TEST(Components, UnknownKindsAndMalformedMembersAreRefused) {
  EXPECT_THROW(makeNormalizer(nlohmann::json{{"type", "Shout"}}), TokenizerError);
  EXPECT_THROW(makePreTokenizer(nlohmann::json{{"type", "Split"}, {"pattern", {{"Regex", "("}}}, {"behavior", "Isolated"}}),
               TokenizerError);
  EXPECT_THROW(makePreTokenizer(nlohmann::json{{"type", "Split"}, {"pattern", {{"String", " "}}}, {"behavior", "Sideways"}}),
               TokenizerError);
  EXPECT_THROW(makeDecoder(nlohmann::json{{"kind", "Fuse"}}), TokenizerError);
  EXPECT_THROW(makeNormalizer(nlohmann::json{{"type", "Replace"}, {"content", "x"}}), TokenizerError);  // no pattern
  EXPECT_THROW(makeNormalizer(nlohmann::json{{"type", "Strip"}, {"strip_left", "yes"}}), TokenizerError);
  EXPECT_THROW(makePreTokenizer(nlohmann::json{{"type", "Sequence"}}), TokenizerError);
}

}  // namespace
}  // namespace tokenizers
