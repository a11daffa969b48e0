#include "Quib/providers/JSONValue.h"
#include "Quib/providers/NetworkService.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quib {
namespace {

std::string roundTrip(std::string_view json, const platform::json::ReadOptions& reading = {}) {
  return platform::json::decode<JSONValue>(json, reading).jsonString();
}

TEST(JSONValue, ReadsEveryKindByItsToken) {
  struct Case {
    const char* json;
    const char* compact;
  } cases[] = {
      {"1", "1"},
      {"true", "true"},
      {R"("1")", R"("1")"},
      {"null", "null"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"0.5", "0.5"},
      {"9007199254740993", "9.007199254740992e+15"},  // the nearest double
      {R"([1, "a", null, false, {"k": []}])", R"([1,"a",null,false,{"k":[]}])"},
      {R"("a/b")", R"("a\/b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(roundTrip(c.json), c.compact) << c.json;
}

TEST(JSONValue, AStringStaysAStringUnderTheVendorAnswerReader) {
  // The answer reader takes "NaN" for a number in number fields; inside a
  // free-form value the token decides, so tool arguments keep their text.
  EXPECT_EQ(roundTrip(R"({"x":"NaN","y":"+\u221e"})", NetworkService::answerReading()), R"({"x":"NaN","y":"+∞"})");
}

TEST(JSONValue, BuildsLiteralTreesAndRefusesNonFiniteNumbers) {
  JSONValue schema = JSONValue::object({{"type", "object"},
                                        {"properties", JSONValue::object({{"n", JSONValue::object({{"type", "number"}})}})},
                                        {"required", JSONValue::array({"n", 5, 2.5, true, nullptr})}});
  EXPECT_EQ(schema.jsonString(),
            R"({"properties":{"n":{"type":"number"}},"required":["n",5,2.5,true,null],"type":"object"})");
  EXPECT_EQ(JSONValue(5).jsonString(), "5");
  EXPECT_EQ(JSONValue().jsonString(), "null");
  JSONValue withNaN = JSONValue::object({{"a", JSONValue::array({std::numeric_limits<double>::quiet_NaN()})}});
  EXPECT_EQ(withNaN.jsonString(), "{}");
  EXPECT_THROW(platform::json::encode(withNaN), platform::json::EncodeError);
}

}  // namespace
}  // namespace quib
