// Loose configuration values, the environment switch and tool results.
#include "ZIZEZUderar/config/EnvironmentSwitches.h"
#include "ZIZEZUderar/config/JSON5.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/config/ModelFactoryError.h"
#include "ZIZEZUderar/config/ToolResult.h"

#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zizezuderar {
namespace {

using Kind = StringOrNumber::Kind;

template <class T>
T decode(const char* text) {
  return JSONDecoder::json5().decode<T>(text);
}

TEST(IntOrIntArrayTest, ReadsOneOrManyAndWritesOneAsABareInteger) {
  EXPECT_EQ(decode<IntOrIntArray>("7").values(), std::vector<std::int64_t>{7});
  EXPECT_EQ(decode<IntOrIntArray>("[7]"), IntOrIntArray(7));
  EXPECT_EQ(platform::json::encode(decode<IntOrIntArray>("[7]")), "7");
  EXPECT_EQ(platform::json::encode(decode<IntOrIntArray>("[]")), "[]");
  EXPECT_EQ(platform::json::encode(decode<IntOrIntArray>("[1,2]")), "[1,2]");
  for (const char* bad : {"\"7\"", "true", "{}", "[1, 2.5]", "[\"a\"]", "2.5"}) {
    SCOPED_TRACE(bad);
    try {
      decode<IntOrIntArray>(bad);
      ADD_FAILURE() << "accepted";
    } catch (const platform::json::DecodeError& error) {
      EXPECT_EQ(error.kind(), platform::json::DecodeError::Kind::typeMismatch);
      EXPECT_EQ(error.typeName(), "IntOrIntArray");
    }
  }
}

TEST(IntOrIntArrayTest, BroadcastsOneValueAndNeverReadsOutsideTheArray) {
  const IntOrIntArray one(5);
  EXPECT_EQ(one[0], 5);
  EXPECT_EQ(one[3], 5);
  EXPECT_EQ(one[40], 5);
  const IntOrIntArray three(std::vector<std::int64_t>{1, 2, 3});
  EXPECT_EQ(three[2], 3);
  EXPECT_THROW(three[3], std::out_of_range);
  EXPECT_THROW(IntOrIntArray(std::vector<std::int64_t>{})[0], std::out_of_range);

  EXPECT_TRUE(one.covers(100));
  EXPECT_TRUE(three.covers(3));
  EXPECT_FALSE(three.covers(4));
  EXPECT_NO_THROW(three.requireCoverage(2, "intermediate_size"));
  try {
    three.requireCoverage(4, "intermediate_size");
    ADD_FAILURE() << "accepted a short per-layer list";
  } catch (const ModelFactoryError& error) {
    EXPECT_EQ(error.kind(), ModelFactoryError::Kind::invalidConfiguration);
    EXPECT_STREQ(error.what(),
                 "Invalid model configuration: intermediate_size must hold one value or one per layer (4); received 3 "
                 "values.");
  }
}

TEST(StringOrNumberTest, DecodesEachShapeIntoItsCase) {
  struct Case {
    const char* json;
    Kind kind;
  };
  const Case cases[] = {
      {"4", Kind::int_},          {"4.5", Kind::float_},      {"[1, 2]", Kind::ints},
      {"[1.5, 2]", Kind::floats}, {"true", Kind::bool_},      {"\"linear\"", Kind::string},
      {"[]", Kind::ints},         {"Infinity", Kind::float_}, {"-9223372036854775808", Kind::int_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decode<StringOrNumber>(c.json).kind(), c.kind);
  }
  for (const char* bad : {"{}", "null", "[1, \"a\"]"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(decode<StringOrNumber>(bad), platform::json::DecodeError);
  }
}

TEST(StringOrNumberTest, ConvertsAsTheTableSays) {
  using Ints = std::vector<std::int64_t>;
  using Floats = std::vector<float>;
  const auto text = StringOrNumber::string("x");
  EXPECT_EQ(text.asInt(), std::nullopt);
  EXPECT_EQ(text.asFloat(), std::nullopt);
  EXPECT_EQ(text.asInts(), std::nullopt);
  EXPECT_EQ(text.asFloats(), std::nullopt);
  EXPECT_EQ(text.stringValue(), "x");

  const auto integer = StringOrNumber::integer(3);
  EXPECT_EQ(integer.asInt(), 3);
  EXPECT_EQ(integer.asFloat(), 3.0f);
  EXPECT_EQ(integer.asInts(), Ints{3});
  EXPECT_EQ(integer.asFloats(), Floats{3.0f});
  EXPECT_EQ(integer.stringValue(), std::nullopt);

  const auto number = StringOrNumber::number(2.5f);
  EXPECT_EQ(number.asInt(), std::nullopt);
  EXPECT_EQ(number.asFloat(), 2.5f);
  EXPECT_EQ(number.asInts(), std::nullopt);
  EXPECT_EQ(number.asFloats(), Floats{2.5f});

  EXPECT_EQ(StringOrNumber::integers({8}).asInt(), 8);
  EXPECT_EQ(StringOrNumber::integers({8}).asFloat(), 8.0f);
  EXPECT_EQ(StringOrNumber::integers({8, 16}).asInt(), std::nullopt);
  EXPECT_EQ(StringOrNumber::integers({8, 16}).asFloat(), std::nullopt);
  EXPECT_EQ(StringOrNumber::integers({8, 16}).asFloats(), (Floats{8, 16}));

  EXPECT_EQ(StringOrNumber::numbers({0.5f}).asFloat(), 0.5f);
  EXPECT_EQ(StringOrNumber::numbers({0.5f}).asInt(), std::nullopt);
  EXPECT_EQ(StringOrNumber::numbers({0.5f, 1}).asFloat(), std::nullopt);
  EXPECT_EQ(StringOrNumber::numbers({0.5f}).asInts(), std::nullopt);

  EXPECT_EQ(StringOrNumber::boolean(true).asInt(), 1);
  EXPECT_EQ(StringOrNumber::boolean(true).asFloat(), 1.0f);
  EXPECT_EQ(StringOrNumber::boolean(false).asFloats(), Floats{0.0f});
  EXPECT_EQ(StringOrNumber::boolean(true).asInts(), std::nullopt);
}

TEST(StringOrNumberTest, EqualityKeepsCasesApartAndNaNUnequal) {
  EXPECT_EQ(StringOrNumber::integer(1), StringOrNumber::integer(1));
  EXPECT_NE(StringOrNumber::integer(1), StringOrNumber::number(1.0f));
  EXPECT_NE(StringOrNumber::integers({1}), StringOrNumber::integer(1));
  const auto nan = StringOrNumber::number(std::numeric_limits<float>::quiet_NaN());
  EXPECT_NE(nan, nan);
  EXPECT_EQ(platform::json::encode(decode<StringOrNumber>("[1.5, 2]")), "[1.5,2]");
  EXPECT_EQ(platform::json::encode(decode<StringOrNumber>("0.1")), "0.1");
}

TEST(LooseDictionaryTest, ReadsNullMembersAsAbsent) {
  const auto dictionary = decode<LooseDictionary>("{type: 'yarn', factor: 4, beta_fast: null, section: [1, 2]}");
  EXPECT_EQ(dictionary.size(), 3u);
  EXPECT_EQ(dictionary.at("type"), StringOrNumber::string("yarn"));
  EXPECT_EQ(dictionary.at("factor"), StringOrNumber::integer(4));
  EXPECT_FALSE(dictionary.contains("beta_fast"));
  EXPECT_THROW(decode<LooseDictionary>("{a: {}}"), platform::json::DecodeError);
}

TEST(EnvironmentSwitchTest, FourGDNIsOffOnlyForItsThreeWords) {
  EXPECT_TRUE(fourGDNSwitch(std::nullopt));
  for (const char* off : {"0", "false", "off", "OFF", "False", "0\n", "  off\t"}) {
    EXPECT_FALSE(fourGDNSwitch(off)) << off;
  }
  for (const char* on : {"", "1", "yes", "true", "no", "2", "of f"}) {
    EXPECT_TRUE(fourGDNSwitch(on)) << on;
  }
  EXPECT_EQ(qwen35FourGDNEnabled(), qwen35FourGDNEnabled());
}

struct ToolAnswer {
  std::string toolCallID;
  double myURLValue = 0;
  std::vector<ToolAnswer> nestedAnswers;
  void encode(platform::json::Encoder& out) const {
    out.object().field("toolCallID", toolCallID).field("myURLValue", myURLValue).field("nestedAnswers", nestedAnswers);
  }
};

TEST(ToolResultTest, WritesSnakeCaseKeysInOrderAndEmptyObjectOnFailure) {
  const ToolAnswer answer{"a/b", 1.5, {ToolAnswer{"c", 2, {}}}};
  EXPECT_EQ(toolResult(answer),
            R"({"tool_call_id":"a\/b","my_url_value":1.5,"nested_answers":[{"tool_call_id":"c","my_url_value":2,)"
            R"("nested_answers":[]}]})");
  const ToolAnswer broken{"x", std::nan(""), {}};
  EXPECT_EQ(toolResult(broken), "{}");

  const std::pair<const char*, const char*> keys[] = {
      {"value", "value"},
      {"camelCase", "camel_case"},
      {"URLValue", "url_value"},
      {"value2Id", "value2_id"},
      {"a_B", "a__b"},
      {"ABc", "a_bc"},
      {"", ""},
      {"ID", "id"},
  };
  for (const auto& [key, snake] : keys) EXPECT_EQ(snakeCaseKey(key), snake) << key;
}

}  // namespace
}  // namespace zizezuderar
