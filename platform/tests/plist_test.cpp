#include "platform/json/Json.h"
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::json::DecodeError;
using platform::json::EncodeError;
using namespace std::chrono_literals;

struct Inner {
  std::string name;
  std::vector<float> embedding;
  friend bool operator==(const Inner&, const Inner&) = default;

  template <class Out>
  void encodeFields(Out& out) const {
    out.object().field("name", name).field("embedding", embedding);
  }
  template <class In>
  static Inner decodeFields(const In& in) {
    auto object = in.object();
    return {object.template required<std::string>("name"), object.template required<std::vector<float>>("embedding")};
  }
  void encode(platform::plist::Encoder& out) const { encodeFields(out); }
  void encode(platform::json::Encoder& out) const { encodeFields(out); }
  static Inner decode(const platform::plist::Decoder& in) { return decodeFields(in); }
  static Inner decode(const platform::json::Decoder& in) { return decodeFields(in); }
};

struct Record {
  std::string text;
  std::int64_t count = 0;
  std::uint16_t code = 0;
  double total = 0;
  bool flag = false;
  platform::time::Timestamp when{};
  std::vector<std::byte> bytes;
  std::optional<std::string> note;
  std::map<std::string, Inner> inners;
  std::set<std::string> tags;
  friend bool operator==(const Record&, const Record&) = default;

  void encode(platform::plist::Encoder& out) const {
    out.object()
        .field("text", text)
        .field("count", count)
        .field("code", code)
        .field("total", total)
        .field("flag", flag)
        .field("when", when)
        .field("bytes", bytes)
        .field("note", note)
        .field("inners", inners)
        .field("tags", tags);
  }
  static Record decode(const platform::plist::Decoder& in) {
    auto object = in.object();
    return {object.required<std::string>("text"),
            object.required<std::int64_t>("count"),
            object.required<std::uint16_t>("code"),
            object.required<double>("total"),
            object.required<bool>("flag"),
            object.required<platform::time::Timestamp>("when"),
            object.required<std::vector<std::byte>>("bytes"),
            object.optional<std::string>("note"),
            object.required<std::map<std::string, Inner>>("inners"),
            object.required<std::set<std::string>>("tags")};
  }
};

Record sample() {
  Record record;
  record.text = "naïve 🧹 text";
  record.count = -42;
  record.code = 65535;
  record.total = 2.5;
  record.flag = true;
  record.when = platform::time::Timestamp(platform::time::referenceDate) + 789'123'456s + 250'000us;
  record.bytes = {std::byte{0}, std::byte{0xff}, std::byte{7}};
  record.inners = {{"a", {"alpha", {0.5f, -1.25f, 3.0e-8f}}}, {"b/c", {"beta", {}}}};
  record.tags = {"x", "y"};
  return record;
}

TEST(Plist, RoundTripsEveryValueKindThroughABinaryPropertyList) {
  const auto record = sample();
  const auto bytes = platform::plist::encode(record);
  ASSERT_TRUE(bytes.starts_with("bplist00"));
  EXPECT_EQ(platform::plist::decode<Record>(bytes), record);

  auto withNote = record;
  withNote.note = "present";
  withNote.count = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(platform::plist::decode<Record>(platform::plist::encode(withNote)), withNote);
}

TEST(Plist, AbsentOptionalMemberIsLeftOut) {
  const auto bytes = platform::plist::encode(sample());
  platform::plist::Document document(bytes);
  EXPECT_FALSE(document.root().object().contains("note"));
  EXPECT_TRUE(document.root().object().contains("text"));
}

TEST(Plist, OneFieldTemplateServesBothCoders) {
  const Inner inner{"alpha", {0.1f, 2.0f}};
  EXPECT_EQ(platform::json::encode(inner), R"({"name":"alpha","embedding":[0.1,2]})");
  EXPECT_EQ(platform::plist::decode<Inner>(platform::plist::encode(inner)), inner);
}

TEST(Plist, ReadsTheXmlForm) {
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>name</key><string>x</string>
<key>embedding</key><array><real>1.5</real><integer>-2</integer></array></dict></plist>)";
  EXPECT_EQ(platform::plist::decode<Inner>(xml), (Inner{"x", {1.5f, -2.0f}}));
}

struct DecodeCase {
  const char* label;
  std::string bytes;
  DecodeError::Kind kind;
  std::string message;
};

template <class T>
std::string bplistOf(const T& value) {
  return platform::plist::encode(value);
}

struct Wrong {
  void encode(platform::plist::Encoder& out) const {
    auto object = out.object();
    object.field("name", std::int64_t{5});
    object.member("embedding").array().element(std::string("no"));
  }
};

struct FractionalCount {
  void encode(platform::plist::Encoder& out) const { out.object().field("value", 2.5); }
};
struct NegativeCount {
  void encode(platform::plist::Encoder& out) const { out.object().field("value", std::int64_t{-1}); }
};
struct Counter {
  std::uint64_t value;
  static Counter decode(const platform::plist::Decoder& in) { return {in.object().required<std::uint64_t>("value")}; }
};

TEST(Plist, DecodingFailuresNameTheirPathAndKind) {
  std::map<std::string, std::int64_t> noName{{"embedding", 1}};
  const std::vector<DecodeCase> cases = {
      {"missing key", bplistOf(noName), DecodeError::Kind::keyNotFound, "Coding key `name` not found."},
      {"wrong type", bplistOf(Wrong{}), DecodeError::Kind::typeMismatch,
       "Type mismatch for `name` key, expected `String` type."},
      {"not a plist", "hello", DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: The given data was not a valid property list."},
      {"truncated", bplistOf(sample()).substr(0, 20), DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: The given data was not a valid property list."},
      {"empty", "", DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: The given data was not a valid property list."},
  };
  for (const auto& test : cases) {
    try {
      platform::plist::decode<Inner>(test.bytes);
      ADD_FAILURE() << test.label << ": decoded";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.kind(), test.kind) << test.label;
      EXPECT_EQ(std::string(error.what()), test.message) << test.label;
    }
  }

  struct Nested {
    static Nested decode(const platform::plist::Decoder& in) {
      in.object().required<std::vector<std::string>>("embedding");
      return {};
    }
  };
  std::map<std::string, std::vector<std::int64_t>> numbers{{"embedding", {1}}};
  try {
    platform::plist::decode<Nested>(bplistOf(numbers));
    ADD_FAILURE();
  } catch (const DecodeError& error) {
    EXPECT_EQ(error.codingPath(), "embedding.0");
  }

  EXPECT_THROW(platform::plist::decode<Counter>(bplistOf(FractionalCount{})), DecodeError);
  EXPECT_THROW(platform::plist::decode<Counter>(bplistOf(NegativeCount{})), DecodeError);
}

struct Holder {
  std::function<void(platform::plist::Encoder&)> write;
  void encode(platform::plist::Encoder& out) const { write(out); }
};

TEST(Plist, RefusesWhatAPropertyListCannotHold) {
  const std::vector<Holder> refused = {
      {[](auto& out) { out.number(std::nan("")); }},
      {[](auto& out) { out.unsignedInteger(std::numeric_limits<std::uint64_t>::max()); }},
      {[](auto& out) { out.string(std::string("a\0b", 3)); }},
      {[](auto& out) { out.encode(std::vector<std::optional<int>>{1, std::nullopt}); }},
  };
  for (const auto& holder : refused) EXPECT_THROW(platform::plist::encode(holder), EncodeError);
}


std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(Plist, KeysHoldingNulAreRefusedAsCorruptData) {
  // A one-entry dictionary whose key is the UTF-16 text "a" + U+0000, and the
  // same file with the key "ab".
  const std::string withNul = fromHex(
      "62706c6973743030d1010262006100001001080b1000000000000001010000000000000003000000000000000000000000000000"
      "12");
  std::string readable = withNul;
  readable[15] = 'b';
  using Map = std::map<std::string, std::int64_t>;
  EXPECT_EQ(platform::plist::decode<Map>(readable), (Map{{"ab", 1}}));
  try {
    platform::plist::decode<Map>(withNul);
    ADD_FAILURE() << "decoded";
  } catch (const DecodeError& error) {
    EXPECT_EQ(error.kind(), DecodeError::Kind::dataCorrupted);
    EXPECT_EQ(std::string(error.what()),
              "The given data was not valid input: The property list has a dictionary key holding a NUL character.");
  }
}

}  // namespace
