// Small hand-made tokenizers for each model kind, post-processor and added
// token option, encoded and decoded by us and by the reference
// implementation. A few outcomes are also spelled out, so the rules stay
// visible here.
#include "Kyr/testing/TemporaryDirectory.h"
#include "tokenizers/testing/ReferenceRunner.h"

#include "tokenizers/Error.h"
#include "tokenizers/Tokenizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tokenizers {
namespace {

using Json = nlohmann::ordered_json;

Json addedToken(int id, const char* content, bool special, bool lstrip = false, bool rstrip = false,
                bool singleWord = false, bool normalized = false) {
  return {{"id", id},         {"content", content},        {"single_word", singleWord}, {"lstrip", lstrip},
          {"rstrip", rstrip}, {"normalized", normalized}, {"special", special}};
}

Json tokenizerJson(Json model, Json normalizer, Json preTokenizer, Json postProcessor, Json decoder,
                   Json addedTokens = Json::array()) {
  return {{"version", "1.0"},          {"truncation", nullptr},      {"padding", nullptr},
          {"added_tokens", addedTokens}, {"normalizer", normalizer}, {"pre_tokenizer", preTokenizer},
          {"post_processor", postProcessor}, {"decoder", decoder},  {"model", model}};
}

Json vocabulary(std::initializer_list<const char*> tokens) {
  Json vocab = Json::object();
  int id = 0;
  for (const char* token : tokens) vocab[token] = id++;
  return vocab;
}

Json metaspace() {
  return {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "always"}, {"split", true}};
}

Json metaspaceByteDecoder() {
  return {{"type", "Sequence"},
          {"decoders", Json::array({Json{{"type", "Replace"}, {"pattern", {{"String", "\xE2\x96\x81"}}}, {"content", " "}},
                                    Json{{"type", "ByteFallback"}}, Json{{"type", "Fuse"}},
                                    Json{{"type", "Strip"}, {"content", " "}, {"start", 1}, {"stop", 0}}})}};
}

struct Fixture {
  std::string name;
  Json description;
  std::vector<std::string> texts;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> list;
  list.push_back({"WordPiece with Bert components",
                  tokenizerJson({{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"continuing_subword_prefix", "##"},
                                 {"max_input_chars_per_word", 12},
                                 {"vocab", vocabulary({"[PAD]", "[UNK]", "[CLS]", "[SEP]", "un", "##aff", "##able", "want",
                                                       "##ed", "runn", "##ing", ",", "the", "a", "##b", "##c", "\xE4\xB8\xAD"})}},
                                {{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", true},
                                 {"strip_accents", nullptr}, {"lowercase", true}},
                                {{"type", "BertPreTokenizer"}},
                                {{"type", "BertProcessing"}, {"sep", {"[SEP]", 3}}, {"cls", {"[CLS]", 2}}},
                                {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}},
                                Json::array({addedToken(0, "[PAD]", true), addedToken(1, "[UNK]", true),
                                             addedToken(2, "[CLS]", true), addedToken(3, "[SEP]", true)})),
                  {"UNwant\xC3\xA9" "d,running", "the unaffable wanted", "abc a, the", "Supercalifragilistic",
                   "\xE4\xB8\xAD\xE6\x96\x87 the", "[CLS] the [SEP] runn"}});
  list.push_back({"WordLevel with a template",
                  tokenizerJson({{"type", "WordLevel"}, {"unk_token", "<unk>"},
                                 {"vocab", vocabulary({"<unk>", "hello", "world", "[CLS]", "[SEP]"})}},
                                nullptr, {{"type", "Whitespace"}},
                                {{"type", "TemplateProcessing"},
                                 {"single", Json::array({Json{{"SpecialToken", {{"id", "[CLS]"}, {"type_id", 0}}}},
                                                         Json{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                                         Json{{"SpecialToken", {{"id", "[SEP]"}, {"type_id", 0}}}}})},
                                 {"pair", Json::array({Json{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                                       Json{{"Sequence", {{"id", "B"}, {"type_id", 1}}}}})},
                                 {"special_tokens", {{"[CLS]", {{"id", "[CLS]"}, {"ids", {3}}, {"tokens", {"[CLS]"}}}},
                                                     {"[SEP]", {{"id", "[SEP]"}, {"ids", {4}}, {"tokens", {"[SEP]"}}}}}}},
                                nullptr, Json::array({addedToken(3, "[CLS]", true), addedToken(4, "[SEP]", true)})),
                  {"hello world", "hello, unknown world!", ""}});
  list.push_back({"Unigram with byte fallback",
                  tokenizerJson({{"type", "Unigram"}, {"unk_id", 0}, {"byte_fallback", true},
                                 {"vocab", Json::array({Json::array({"<unk>", 0.0}), Json::array({"\xE2\x96\x81", -2.0}),
                                                        Json::array({"\xE2\x96\x81hello", -3.0}), Json::array({"\xE2\x96\x81h", -4.0}),
                                                        Json::array({"ello", -4.5}), Json::array({"\xE2\x96\x81world", -3.0}),
                                                        Json::array({"w", -5.0}), Json::array({"o", -5.0}), Json::array({"r", -5.0}),
                                                        Json::array({"l", -5.0}), Json::array({"d", -5.0}), Json::array({"h", -5.0}),
                                                        Json::array({"e", -5.0}), Json::array({"<0xC3>", -6.0}),
                                                        Json::array({"<0xB6>", -6.0}), Json::array({"<0xE2>", -6.0})})}},
                                nullptr, metaspace(), nullptr, metaspaceByteDecoder(),
                                Json::array({addedToken(0, "<unk>", true)})),
                  {"hello world", "hell\xC3\xB6 world", "\xE2\x82\xACuro", "xyz hello", "  spaced  out  "}});
  list.push_back({"Unigram fusing unknowns",
                  tokenizerJson({{"type", "Unigram"}, {"unk_id", 1}, {"byte_fallback", false},
                                 {"vocab", Json::array({Json::array({"\xE2\x96\x81", -1.0}), Json::array({"<unk>", 0.0}),
                                                        Json::array({"a", -2.0}), Json::array({"b", -2.0}),
                                                        Json::array({"ab", -3.0}), Json::array({"\xE2\x96\x81" "ab", -3.5})})}},
                                nullptr, metaspace(), nullptr,
                                {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "always"}, {"split", true}}),
                  {"ab abab", "xyzab zz", "a b ab"}});
  list.push_back({"BPE with subword prefix, word suffix and fused unknowns",
                  tokenizerJson({{"type", "BPE"}, {"unk_token", "<unk>"}, {"fuse_unk", true},
                                 {"continuing_subword_prefix", "##"}, {"end_of_word_suffix", "</w>"},
                                 {"vocab", vocabulary({"<unk>", "l", "n", "##o", "##w", "##e", "##s", "##t</w>", "##r</w>",
                                                       "##w</w>", "lo", "low", "##er</w>", "lower</w>", "##es", "##est</w>",
                                                       "low</w>", "n</w>", "##e</w>"})},
                                 {"merges", Json::array({"l ##o", "lo ##w", "##e ##r</w>", "low ##er</w>", "##e ##s",
                                                         "##es ##t</w>", "lo ##w</w>"})}},
                                nullptr, {{"type", "WhitespaceSplit"}}, nullptr,
                                {{"type", "Sequence"},
                                 {"decoders", Json::array({Json{{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", false}},
                                                           Json{{"type", "BPEDecoder"}, {"suffix", "</w>"}}})}}),
                  {"lower low lowest", "xylow lxx", "n ne"}});
  list.push_back({"BPE with byte fallback and ignored merges",
                  tokenizerJson({{"type", "BPE"}, {"unk_token", "<unk>"}, {"fuse_unk", false}, {"byte_fallback", true},
                                 {"ignore_merges", true},
                                 {"vocab", vocabulary({"<unk>", "<0x41>", "<0xC3>", "<0xA9>", "a", "b", "c", "ab", "abc", "bc",
                                                       "\xE2\x96\x81", "\xE2\x96\x81" "a", "\xE2\x96\x81" "bc"})},
                                 {"merges", Json::array({Json::array({"a", "b"}), Json::array({"ab", "c"}),
                                                         Json::array({"\xE2\x96\x81", "a"})})}},
                                nullptr, metaspace(), nullptr, metaspaceByteDecoder()),
                  {"abc bc", "A \xC3\xA9 Z", "ZA ZZ", "cab"}});
  list.push_back({"Added tokens with strip, single-word and normalised matching",
                  tokenizerJson({{"type", "WordLevel"}, {"unk_token", "<unk>"},
                                 {"vocab", vocabulary({"<unk>", "hello", "world", "hi", "there", "xhi"})}},
                                {{"type", "Lowercase"}}, {{"type", "WhitespaceSplit"}}, nullptr, nullptr,
                                Json::array({addedToken(6, "<mask>", true, true), addedToken(7, "[X]", false, false, true),
                                             addedToken(3, "hi", false, false, false, true),
                                             addedToken(8, "WORLD", false, false, false, false, true)})),
                  {"hello   <mask> world", "[X]   there", "hi xhi hix hi.", "Hello WORLD World", "<mask><mask>[X][X]"}});
  list.push_back({"Metaspace prepended only at the very start",
                  tokenizerJson({{"type", "Unigram"}, {"unk_id", 0}, {"byte_fallback", false},
                                 {"vocab", Json::array({Json::array({"<unk>", 0.0}), Json::array({"<s>", 0.0}),
                                                        Json::array({"\xE2\x96\x81", -2.0}), Json::array({"\xE2\x96\x81hi", -1.0}),
                                                        Json::array({"hi", -1.5}), Json::array({"h", -3.0}), Json::array({"i", -3.0})})}},
                                nullptr,
                                {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "first"}, {"split", false}},
                                nullptr,
                                {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "first"}, {"split", false}},
                                Json::array({addedToken(0, "<unk>", true), addedToken(1, "<s>", true)})),
                  {"hi hi", "<s>hi hi", "hi<s>hi", " hi"}});
  list.push_back({"Roberta processing",
                  tokenizerJson({{"type", "BPE"},
                                 {"vocab", vocabulary({"<s>", "<pad>", "</s>", "<unk>", "a", "b", "c", "\xC4\xA0", "\xC4\xA0" "a"})},
                                 {"merges", Json::array({"\xC4\xA0 a"})}},
                                nullptr, {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}},
                                {{"type", "RobertaProcessing"}, {"sep", {"</s>", 2}}, {"cls", {"<s>", 0}},
                                 {"trim_offsets", true}, {"add_prefix_space", true}},
                                {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}},
                                Json::array({addedToken(0, "<s>", true), addedToken(2, "</s>", true)})),
                  {"abc a b", "a</s>b"}});
  list.push_back({"Sequence of post-processors",
                  tokenizerJson({{"type", "BPE"}, {"vocab", vocabulary({"<s>", "</s>", "a", "b", "\xC4\xA0"})}, {"merges", Json::array()}},
                                nullptr, {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", true}},
                                {{"type", "Sequence"},
                                 {"processors",
                                  Json::array({Json{{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", false}, {"use_regex", true}},
                                               Json{{"type", "TemplateProcessing"},
                                                    {"single", Json::array({Json{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}},
                                                                            Json{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                                                            Json{{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}})},
                                                    {"pair", Json::array({Json{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                                                          Json{{"Sequence", {{"id", "B"}, {"type_id", 1}}}}})},
                                                    {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", {0}}, {"tokens", {"<s>"}}}},
                                                                        {"</s>", {{"id", "</s>"}, {"ids", {1}}, {"tokens", {"</s>"}}}}}}}})}},
                                {{"type", "ByteLevel"}, {"add_prefix_space", true}, {"trim_offsets", true}, {"use_regex", true}}, Json::array({addedToken(0, "<s>", true), addedToken(1, "</s>", true)})),
                  {"a b ab", ""}});
  return list;
}

TEST(Models, HandMadeTokenizersMatchTheReference) {
  const auto list = fixtures();
  kyr::testing::TemporaryDirectory folder;
  Json request;
  for (std::size_t f = 0; f < list.size(); ++f) {
    const auto file = folder.path() / ("fixture" + std::to_string(f) + ".json");
    kyr::testing::writeFile(file, list[f].description.dump());
    Json job{{"tokenizer", file.string()}};
    for (const auto& text : list[f].texts) job["texts"].push_back(testing::hex(text));
    request["jobs"].push_back(job);
  }
  const auto answer = testing::runReference("tokenize.js", request);
  for (std::size_t f = 0; f < list.size(); ++f) {
    SCOPED_TRACE(list[f].name);
    const auto tokenizer = Tokenizer::fromJson(nlohmann::json::parse(list[f].description.dump()));
    for (std::size_t i = 0; i < list[f].texts.size(); ++i) {
      const auto& text = list[f].texts[i];
      const auto& expected = answer["jobs"][f]["encodings"][i];
      SCOPED_TRACE(text);
      const auto ids = tokenizer->encode(text, true);
      EXPECT_EQ(ids, expected["ids"].get<std::vector<TokenId>>());
      EXPECT_EQ(tokenizer->encode(text, false), expected["idsPlain"].get<std::vector<TokenId>>());
      EXPECT_EQ(tokenizer->decode(ids, false), expected["decoded"].get<std::string>());
      EXPECT_EQ(tokenizer->decode(ids, true), expected["decodedSkipping"].get<std::string>());
    }
  }
}

TEST(Models, OutcomesSpelledOut) {
  const auto list = fixtures();
  auto load = [&](std::size_t index) { return Tokenizer::fromJson(nlohmann::json::parse(list[index].description.dump())); };
  // WordPiece: longest prefix first, then "##" continuations; a word longer
  // than the limit is unknown.
  EXPECT_EQ(load(0)->encode("unaffable", false), (std::vector<TokenId>{4, 5, 6}));
  EXPECT_EQ(load(0)->encode("Supercalifragilistic", false), (std::vector<TokenId>{1}));
  // Unigram: the likelier whole word beats its fragments; unknown characters
  // without byte tokens fuse into one unknown.
  EXPECT_EQ(load(2)->encode("hello", false), (std::vector<TokenId>{2}));
  EXPECT_EQ(load(3)->encode("xyzab", false), (std::vector<TokenId>{0, 1, 4}));
  // BPE: with ignore_merges a fragment that is a vocabulary entry stays whole.
  EXPECT_EQ(load(5)->encode("bc", false), (std::vector<TokenId>{12}));
  // Added tokens: lstrip takes the spaces before, rstrip the spaces after.
  EXPECT_EQ(load(6)->encode("hello   <mask>", false), (std::vector<TokenId>{1, 6}));
  EXPECT_EQ(load(6)->encode("[X]   there", false), (std::vector<TokenId>{7, 4}));
}

TEST(Models, EncodesConsistentlyFromManyThreads) {
  const auto tokenizer = Tokenizer::fromFile(testing::realTokenizerFolder("qwen3") / "tokenizer.json");
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) texts.push_back("thread text " + std::to_string(i * 7919) + " wörds ünïque" + std::to_string(i));
  std::vector<std::vector<TokenId>> expected;
  for (const auto& text : texts) expected.push_back(tokenizer->encode(text, false));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const std::size_t i = static_cast<std::size_t>((round * 8 + t) % 64);
        if (tokenizer->encode(texts[i], false) != expected[i]) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

TEST(Models, MalformedModelsAreRefused) {
  const std::pair<const char*, nlohmann::json> cases[] = {
      {"merge outside the vocabulary", {{"type", "BPE"}, {"vocab", {{"a", 0}}}, {"merges", {"a b"}}}},
      {"unknown model type", {{"type", "Neural"}, {"vocab", {{"a", 0}}}}},
      {"unigram unk_id out of range", {{"type", "Unigram"}, {"unk_id", 5}, {"vocab", {{"a", -1.0}}}}},
  };
  for (const auto& [name, model] : cases) {
    EXPECT_THROW(Tokenizer::fromJson({{"model", model}}), TokenizerError) << name;
  }
  // A WordPiece model without its unknown token fails when it needs it.
  const auto tokenizer = Tokenizer::fromJson(
      {{"model", {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"vocab", {{"a", 0}}}}}, {"pre_tokenizer", {{"type", "Whitespace"}}}});
  EXPECT_EQ(tokenizer->encode("a", false), (std::vector<TokenId>{0}));
  EXPECT_THROW(tokenizer->encode("b", false), TokenizerError);
  EXPECT_THROW(Tokenizer::fromFile("/nonexistent/tokenizer.json"), TokenizerError);
}

TEST(Models, TokenIdsMustBeWholeNumbersNearTheVocabulary) {
  const char* refused[] = {
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":200000000}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":18446744073709551615}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":1e300}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":1.5}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":-1}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":"0"}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":0}},"added_tokens":[{"content":"b","id":1e300}]})",
      R"({"model":{"type":"Unigram","unk_id":1e300,"vocab":[["a",-1.0]]}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":0}},
          "post_processor":{"type":"BertProcessing","cls":["a",1e300],"sep":["a",0]}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":0}},
          "post_processor":{"type":"TemplateProcessing","single":"[X] $A","pair":"$A $B",
                            "special_tokens":{"[X]":{"id":"[X]","ids":[1e300],"tokens":["[X]"]}}}})",
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":0}},
          "post_processor":{"type":"TemplateProcessing","single":"[X] $A","pair":"$A $B",
                            "special_tokens":{"[X]":{"id":"[X]","ids":7,"tokens":["[X]"]}}}})",
  };
  for (const char* text : refused) {
    EXPECT_THROW(Tokenizer::fromJson(nlohmann::json::parse(text)), TokenizerError) << text;
  }
  // A vocabulary with a gap loads and decodes the ids it has.
  const auto gapped = Tokenizer::fromJson(nlohmann::json::parse(
      R"({"model":{"type":"WordLevel","unk_token":"a","vocab":{"a":0,"b":1000}},"pre_tokenizer":{"type":"Whitespace"}})"));
  EXPECT_EQ(gapped->encode("b a", false), (std::vector<TokenId>{1000, 0}));
  EXPECT_EQ(gapped->idToToken(500), std::nullopt);
}

}  // namespace
}  // namespace tokenizers
