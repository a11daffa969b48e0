// JSON5 configuration text: the rewrite to strict JSON and the decoders.
#include "ZIZEZUderar/config/JSON5.h"

#include "platform/json/Errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zizezuderar {
namespace {

using nlohmann::json;

struct Rewrite {
  const char* json5;
  const char* json;
};

TEST(JSON5Test, RewritesEveryJSON5FormIntoTheSameValue) {
  const Rewrite cases[] = {
      {R"({"a": 1})", R"({"a": 1})"},
      {"{a: 1, $b_2: 'x',}", R"({"a": 1, "$b_2": "x"})"},
      {"[1, 2, 3,]", "[1, 2, 3]"},
      {"{\"a\": [1, {b: 2,},],}", R"({"a": [1, {"b": 2}]})"},
      {"// leading\n{/* inner */ \"a\" /* between */: 1 // trailing\n}", R"({"a": 1})"},
      {R"('it"s')", R"("it\"s")"},
      {R"('don\'t')", R"("don't")"},
      {R"("\x41\v\0")", R"("A\u000b\u0000")"},
      {"'one \\\ntwo'", R"("one two")"},
      {"'tab\there'", R"("tab\there")"},
      {R"("\q\/")", R"("q/")"},
      {"0x1F", "31"},
      {"-0xff", "-255"},
      {".5", "0.5"},
      {"5.", "5.0"},
      {"+7", "7"},
      {"-.25e2", "-25.0"},
      {"{true: 1, null: 2}", R"({"true": 1, "null": 2})"},
      {"[true, false, null]", "[true, false, null]"},
      {"[Infinity, -Infinity, +Infinity, NaN, -NaN]", R"(["inf", "-inf", "inf", "nan", "nan"])"},
      {"\xEF\xBB\xBF{\xC2\xA0"
       "a\xE2\x80\xA8:\v1\f}",
       R"({"a": 1})"},
      {R"({"é": "ü"})", R"({"é": "ü"})"},
      {"{clé: 1}", R"({"clé": 1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json5);
    EXPECT_EQ(json::parse(json5ToJSON(c.json5)), json::parse(c.json));
  }
}

TEST(JSON5Test, RefusesWhatIsNotJSON5) {
  const char* cases[] = {
      "{a: 1",
      "/* open",
      "'open",
      "{a: nope}",
      "[1,,2]",
      "1 2",
      "[1 2]",
      "01",
      "{\"a\": 1,} ,",
      "'line\nbreak'",
      "\"\\1\"",
      "\"\\x4\"",
      "0x",
      "1e",
      ".",
      "-",
      "Infinityx",
      "[,]",
      "\"\\u12\"",
      "{'a' 1}",
      "1.2.3",
      "0xZZ",
      "[1,]]",
      "{a:1,}}",
      "0x1FFFFFFFFFFFFFFFF",
  };
  const JSONDecoder decoder = JSONDecoder::json5();
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      decoder.parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const platform::json::DecodeError& error) {
      EXPECT_EQ(error.kind(), platform::json::DecodeError::Kind::dataCorrupted);
      EXPECT_TRUE(std::string(error.what()).starts_with("The given data was not valid input: ")) << error.what();
    }
  }
}

TEST(JSON5Test, PlainDecoderRefusesJSON5AndTheJSON5DecoderReadsNonFiniteNumbers) {
  EXPECT_THROW(JSONDecoder().parse("{a: 1}"), platform::json::DecodeError);
  EXPECT_FALSE(JSONDecoder().allowsJSON5());
  EXPECT_TRUE(JSONDecoder::json5().allowsJSON5());

  const auto values = JSONDecoder::json5().decode<std::vector<float>>("[Infinity, -Infinity, NaN, 1.5,]");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_TRUE(std::isinf(values[0]) && values[0] > 0);
  EXPECT_TRUE(std::isinf(values[1]) && values[1] < 0);
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_EQ(values[3], 1.5f);
}

// A config.json as some conversion tools write it: comments, trailing
// commas, a NaN and unquoted keys around ordinary JSON.
TEST(JSON5Test, ReadsARealWorldConfigurationWithQuirks) {
  const char* text = R"({
    // written by a conversion script
    "model_type": "llama",
    hidden_size: 64,
    "rope_scaling": {'rope_type': 'llama3', factor: 8.0, "low_freq_factor": 1, },
    "initializer_range": NaN,
    "eos_token_id": [128001, 128009,],
  })";
  const json document = JSONDecoder::json5().parse(text);
  EXPECT_EQ(document["model_type"], "llama");
  EXPECT_EQ(document["hidden_size"], 64);
  EXPECT_EQ(document["rope_scaling"]["rope_type"], "llama3");
  EXPECT_EQ(document["eos_token_id"], json::parse("[128001, 128009]"));
}

}  // namespace
}  // namespace zizezuderar
