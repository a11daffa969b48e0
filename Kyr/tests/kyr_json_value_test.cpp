#include "Kyr/home/KyrJSONValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace kyr {
namespace {

using namespace std::chrono;

KyrJSONValue read(std::string_view text) {
  return platform::json::decode<KyrJSONValue>(text, KyrJSONValue::decoder());
}

std::string write(const KyrJSONValue& value) { return platform::json::encode(value, KyrJSONValue::encoder()); }

struct Note {
  std::string title;
  platform::time::Timestamp at;
  std::optional<double> weight;

  void encode(platform::json::Encoder& out) const {
    out.object().field("title", title).field("at", at).field("weight", weight);
  }
  static Note decode(const platform::json::Decoder& in) {
    auto object = in.object();
    return {object.required<std::string>("title"), object.required<platform::time::Timestamp>("at"),
            object.optional<double>("weight")};
  }
};

TEST(KyrJSONValue, ReadsEachNumberAsIntegerWhenWhole) {
  EXPECT_EQ(read("1").storage(), KyrJSONValue::Storage{std::int64_t{1}});
  EXPECT_EQ(read("1.0").storage(), KyrJSONValue::Storage{std::int64_t{1}});
  EXPECT_EQ(read("-9223372036854775808").storage(), KyrJSONValue::Storage{INT64_MIN});
  EXPECT_EQ(read("1.5").storage(), KyrJSONValue::Storage{1.5});
  EXPECT_EQ(read("1e30").storage(), KyrJSONValue::Storage{1e30});
  EXPECT_EQ(read("9223372036854775808").storage(), KyrJSONValue::Storage{9223372036854775808.0});
  EXPECT_EQ(read("true").storage(), KyrJSONValue::Storage{true});
  EXPECT_TRUE(read("null").isNull());
}

TEST(KyrJSONValue, EncodingGoesThroughTheCompactCoder) {
  EXPECT_EQ(KyrJSONValue::encoding(3.0), KyrJSONValue(std::int64_t{3}));
  KyrJSONValue slash = KyrJSONValue::encoding(std::string("a/b"));
  EXPECT_EQ(slash, KyrJSONValue("a/b"));
  EXPECT_EQ(write(slash), R"("a/b")");
  EXPECT_EQ(write(KyrJSONValue::Object{{"b", 1}, {"a", KyrJSONValue::Array{true, nullptr, 2.5}}}),
            R"({"a":[true,null,2.5],"b":1})");
  EXPECT_THROW(KyrJSONValue::encoding(std::numeric_limits<double>::infinity()), platform::json::EncodeError);
  EXPECT_THROW(write(KyrJSONValue(std::nan(""))), platform::json::EncodeError);
}

TEST(KyrJSONValue, TypedRecordsRoundTripToWholeSeconds) {
  Note note{"plan/a", sys_days{2025y / 3 / 1} + 10h + 20min + 30s + 700ms, std::nullopt};
  KyrJSONValue value = KyrJSONValue::encoding(note);
  const auto* object = value.as<KyrJSONValue::Object>();
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("at"), KyrJSONValue("2025-03-01T10:20:30Z"));
  EXPECT_FALSE(object->contains("weight"));
  Note back = value.decode<Note>();
  EXPECT_EQ(back.title, "plan/a");
  EXPECT_EQ(back.at, sys_days{2025y / 3 / 1} + 10h + 20min + 30s);
  EXPECT_THROW(KyrJSONValue(KyrJSONValue::Array{}).decode<Note>(), platform::json::DecodeError);
}

TEST(KyrJSONValue, EqualityIsStructural) {
  struct Case {
    KyrJSONValue a, b;
    bool equal;
  };
  const std::string precomposed = "caf\xc3\xa9", decomposed = "cafe\xcc\x81";
  const Case cases[] = {
      {std::int64_t{2}, 2.0, false},
      {0.0, -0.0, true},
      {std::nan(""), std::nan(""), false},
      {KyrJSONValue(precomposed), KyrJSONValue(decomposed), true},
      {KyrJSONValue::Object{{precomposed, 1}}, KyrJSONValue::Object{{decomposed, 1}}, true},
      {KyrJSONValue::Array{1, 2}, KyrJSONValue::Array{2, 1}, false},
      {nullptr, false, false},
      {KyrJSONValue::Object{{"a", 1}}, KyrJSONValue::Object{{"a", 1}, {"b", nullptr}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << write(c.a) << " vs " << write(c.b);
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
}

TEST(KyrJSONValue, ObjectsBuiltInAnyOrderAreEqualAndHashAlike) {
  KyrJSONValue::Object first, second;
  first.emplace("x", 1);
  first.emplace("y", KyrJSONValue::Array{"s"});
  second.emplace("y", KyrJSONValue::Array{"s"});
  second.emplace("x", 1);
  EXPECT_EQ(KyrJSONValue(first), KyrJSONValue(second));
  EXPECT_EQ(std::hash<KyrJSONValue>{}(first), std::hash<KyrJSONValue>{}(second));
  EXPECT_EQ(read(R"({"y": ["s"], "x": 1})"), KyrJSONValue(first));
}

}  // namespace
}  // namespace kyr
