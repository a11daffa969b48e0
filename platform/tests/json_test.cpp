#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <limits>

namespace platform::json {
namespace {

using namespace std::chrono;

struct Port {
  std::int64_t http = 0;
  std::optional<std::uint16_t> grpc;

  void encode(Encoder& out) const { out.object().field("http", http).field("grpc", grpc); }
  static Port decode(const Decoder& in) {
    auto object = in.object();
    return {object.required<std::int64_t>("http"), object.optional<std::uint16_t>("grpc")};
  }
  friend bool operator==(const Port&, const Port&) = default;
};

struct Service {
  std::string name;
  std::vector<Port> ports;
  std::map<std::string, float> weights;
  std::optional<std::string> path;
  platform::time::Timestamp startedAt;

  void encode(Encoder& out) const {
    out.object()
        .field("name", name)
        .field("ports", ports)
        .field("weights", weights)
        .field("path", path)
        .field("startedAt", startedAt);
  }
  static Service decode(const Decoder& in) {
    auto object = in.object();
    return {object.required<std::string>("name"), object.required<std::vector<Port>>("ports"),
            object.required<std::map<std::string, float>>("weights"),
            object.optional<std::string>("path"),
            object.required<platform::time::Timestamp>("startedAt")};
  }
  friend bool operator==(const Service&, const Service&) = default;
};

const WriteOptions homeWriter{.pretty = true, .sortKeys = true, .escapeSlashes = false,
                              .dates = DateStrategy::iso8601};
const ReadOptions isoReader{.dates = DateStrategy::iso8601};

Service sample() {
  return {"quib/main", {{47080, 47091}, {8080, std::nullopt}}, {{"b", 0.1f}, {"a", 2.0f}},
          std::nullopt, sys_days{2026y / 1 / 31} + 9h + 15min};
}

TEST(JsonCodec, PrettySortedOutputAndRoundTrip) {
  std::string text = encode(sample(), homeWriter);
  EXPECT_EQ(text,
            "{\n"
            "  \"name\" : \"quib/main\",\n"
            "  \"ports\" : [\n"
            "    {\n"
            "      \"grpc\" : 47091,\n"
            "      \"http\" : 47080\n"
            "    },\n"
            "    {\n"
            "      \"http\" : 8080\n"
            "    }\n"
            "  ],\n"
            "  \"startedAt\" : \"2026-01-31T09:15:00Z\",\n"
            "  \"weights\" : {\n"
            "    \"a\" : 2,\n"
            "    \"b\" : 0.1\n"
            "  }\n"
            "}");
  EXPECT_EQ(decode<Service>(text, isoReader), sample());
}

TEST(JsonCodec, CompactOutputKeepsDeclaredOrderAndEscapesSlashesByDefault) {
  Service service = sample();
  service.ports.resize(1);
  service.weights.clear();
  service.path = "/tmp/x";
  WriteOptions options;
  options.dates = DateStrategy::iso8601;
  EXPECT_EQ(encode(service, options),
            R"({"name":"quib\/main","ports":[{"http":47080,"grpc":47091}],"weights":{},)"
            R"("path":"\/tmp\/x","startedAt":"2026-01-31T09:15:00Z"})");
}

TEST(JsonCodec, TextLiteralsAndViewsAreWrittenAsStrings) {
  struct Envelope {
    std::string_view kind;
    void encode(Encoder& out) const { out.object().field("object", "chat.completion").field("kind", kind); }
  };
  EXPECT_EQ(encode(Envelope{"a/b"}), R"({"object":"chat.completion","kind":"a\/b"})");
}

TEST(JsonCodec, MissingAndNullOptionalsReadAlikeAndUnknownKeysAreIgnored) {
  EXPECT_EQ(decode<Port>(R"({"http": 1})"), (Port{1, std::nullopt}));
  EXPECT_EQ(decode<Port>(R"({"http": 1, "grpc": null, "extra": [1, {"x": 2}]})"), (Port{1, std::nullopt}));
  EXPECT_EQ(decode<Port>(R"({"http": 1.0, "grpc": 2})"), (Port{1, 2}));
}

TEST(JsonCodec, DecodeErrorsNameTheFaultAndItsPath) {
  struct Case {
    std::string text;
    DecodeError::Kind kind;
    std::string message;
    std::string path;
  };
  const Case cases[] = {
      {R"({"ports": [], "weights": {}, "startedAt": "2026-01-31T09:15:00Z"})", DecodeError::Kind::keyNotFound,
       "Coding key `name` not found.", "name"},
      {R"({"name": "q", "ports": [{"http": 1}, {"grpc": 2}]})", DecodeError::Kind::keyNotFound,
       "Coding key `http` not found.", "ports.1.http"},
      {R"({"name": null})", DecodeError::Kind::valueNotFound, "Value not found for `name` key.", "name"},
      {R"({"name": "q", "ports": [null]})", DecodeError::Kind::valueNotFound,
       "Value not found for `ports.0` key.", "ports.0"},
      {R"({"name": 5})", DecodeError::Kind::typeMismatch,
       "Type mismatch for `name` key, expected `String` type.", "name"},
      {R"({"name": "q", "ports": {}})", DecodeError::Kind::typeMismatch,
       "Type mismatch for `ports` key, expected `Array<Any>` type.", "ports"},
      {R"({"name": "q", "ports": [{"http": "80"}]})", DecodeError::Kind::typeMismatch,
       "Type mismatch for `ports.0.http` key, expected `Int` type.", "ports.0.http"},
      {R"({"name": "q", "ports": [{"http": 1, "grpc": true}]})", DecodeError::Kind::typeMismatch,
       "Type mismatch for `ports.0.grpc` key, expected `UInt16` type.", "ports.0.grpc"},
      {R"([])", DecodeError::Kind::typeMismatch,
       "Type mismatch for `` key, expected `Dictionary<String, Any>` type.", ""},
      {R"({"name": "q", "ports": [{"http": 2.5}]})", DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: The number 2.5 does not fit in Int.", "ports.0.http"},
      {R"({"name": "q", "ports": [{"http": 1, "grpc": 70000}]})", DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: The number 70000 does not fit in UInt16.", "ports.0.grpc"},
      {R"({"name": "q", "ports": [{"http": 1e30}]})", DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: The number 1e+30 does not fit in Int.", "ports.0.http"},
      {R"({"name": "q", "ports": [], "weights": {}, "startedAt": "2026-01-31T09:15:00.5Z"})",
       DecodeError::Kind::dataCorrupted,
       "The given data was not valid input: Expected date string to be ISO8601-formatted.", "startedAt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decode<Service>(c.text, isoReader);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_STREQ(error.what(), c.message.c_str());
      EXPECT_EQ(error.codingPath(), c.path);
    }
  }
}

TEST(JsonCodec, MalformedTextIsNotValidInput) {
  for (std::string text : {"", "{", "{\"http\": 1} x", "{'http': 1}", "{\"a\": \"\xff\"}", "NaN"}) {
    SCOPED_TRACE(text);
    try {
      decode<Port>(text);
      ADD_FAILURE() << "decoded";
    } catch (const DecodeError& error) {
      EXPECT_EQ(error.kind(), DecodeError::Kind::dataCorrupted);
      EXPECT_TRUE(std::string(error.what()).starts_with(
          "The given data was not valid input: The given data was not valid JSON: "))
          << error.what();
    }
  }
}

TEST(JsonCodec, DeepNestingIsRefusedBeforeParsing) {
  std::string deep(100000, '[');
  EXPECT_THROW(parse(deep), DecodeError);
  std::string fine = std::string(maximumNesting, '[') + std::string(maximumNesting, ']');
  EXPECT_NO_THROW(parse(fine));
  EXPECT_NO_THROW(parse(R"(["[[[[", "{{{{"])"));
}

TEST(JsonCodec, NumbersAreWrittenInTheirShortestForm) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {encode(0.1f), "0.1"},
      {encode(static_cast<double>(0.1f)), "0.10000000149011612"},
      {encode(0.1), "0.1"},
      {encode(2.0), "2"},
      {encode(-0.0), "-0"},
      {encode(1e30), "1e+30"},
      {encode(100000.0), "100000"},
      {encode(1772360130.5), "1772360130.5"},
      {encode(9007199254740991.0), "9007199254740991"},
      {encode(9007199254740992.0), "9.007199254740992e+15"},
      {encode(0.0001), "0.0001"},
      {encode(0.00001), "1e-05"},
      {encode(-2.5e-7), "-2.5e-07"},
      {encode(16777215.0f), "16777215"},
      {encode(16777216.0f), "1.6777216e+07"},
      {encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {encode(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {encode(std::vector<float>{1.5f, 3.4028235e38f}), "[1.5,3.4028235e+38]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
  EXPECT_EQ(decode<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(decode<float>("0.1"), 0.1f);
  EXPECT_THROW(decode<float>("1e39"), DecodeError);
  // The written form of the largest float reads back; the first number that
  // rounds past it does not.
  EXPECT_EQ(decode<float>(encode(std::numeric_limits<float>::max())), std::numeric_limits<float>::max());
  EXPECT_EQ(decode<float>("-3.4028235e+38"), -std::numeric_limits<float>::max());
  EXPECT_THROW(decode<float>("3.40282357e+38"), DecodeError);
  EXPECT_THROW(decode<std::uint32_t>("-1"), DecodeError);
}

TEST(JsonCodec, NonFiniteNumbersAreRefusedOrWrittenAsStrings) {
  std::map<std::string, double> values{{"x", std::nan("")}};
  try {
    encode(values);
    ADD_FAILURE() << "encoded";
  } catch (const EncodeError& error) {
    EXPECT_STREQ(error.what(), "Unable to encode nan directly in JSON at `x`.");
  }
  EXPECT_THROW(encode(std::numeric_limits<float>::infinity()), EncodeError);

  WriteOptions strings;
  strings.nonFinite = NonFiniteNumbers::strings;
  std::vector<double> special{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1};
  std::string text = encode(special, strings);
  EXPECT_EQ(text, R"(["inf","-inf",1])");
  EXPECT_THROW(decode<std::vector<double>>(text), DecodeError);
  ReadOptions lenient;
  lenient.nonFinite = NonFiniteNumbers::strings;
  EXPECT_EQ(decode<std::vector<double>>(text, lenient), special);

  WriteOptions symbolsOut;
  symbolsOut.nonFinite = NonFiniteNumbers::symbols;
  std::string symbolic = encode(special, symbolsOut);
  EXPECT_EQ(symbolic, "[\"+\u221e\",\"-\u221e\",1]");
  ReadOptions symbolsIn;
  symbolsIn.nonFinite = NonFiniteNumbers::symbols;
  EXPECT_EQ(decode<std::vector<double>>(symbolic, symbolsIn), special);
  EXPECT_TRUE(std::isnan(decode<double>("\"NaN\"", symbolsIn)));
  EXPECT_THROW(decode<std::vector<double>>(text, symbolsIn), DecodeError);
}

TEST(JsonCodec, StringsAreEscapedAndRepaired) {
  EXPECT_EQ(encode(std::string("a\"b\\c\n\t\x01\x7f")), R"("a\"b\\c\n\t\u0001)" "\x7f\"");
  EXPECT_EQ(encode(std::string("caf\xc3\xa9 \xe2\x80\x94")), "\"caf\xc3\xa9 \xe2\x80\x94\"");
  EXPECT_EQ(encode(std::string("bad\xff\xc3")), "\"bad\xef\xbf\xbd\xef\xbf\xbd\"");
  EXPECT_EQ(decode<std::string>(R"("\u00e9\/\ud83d\ude00")"), "\xc3\xa9/\xf0\x9f\x98\x80");
}

TEST(JsonCodec, DatesFollowTheStrategy) {
  platform::time::Timestamp moment = sys_days{2001y / 1 / 1} + 90s + 500ms;
  EXPECT_EQ(encode(moment), "90.5");
  EXPECT_EQ(encode(moment, WriteOptions{.dates = DateStrategy::secondsSince1970}), "978307290.5");
  EXPECT_EQ(encode(moment, WriteOptions{.dates = DateStrategy::iso8601}), R"("2001-01-01T00:01:30Z")");
  EXPECT_EQ(decode<platform::time::Timestamp>("90.5"), moment);
  EXPECT_EQ(decode<platform::time::Timestamp>(R"("2001-01-01T00:01:30Z")", isoReader), moment - 500ms);
  EXPECT_THROW(decode<platform::time::Timestamp>("1e300"), DecodeError);
}

TEST(JsonCodec, BinaryDataIsBase64Text) {
  auto bytesOf = [](std::string_view text) {
    std::vector<std::byte> bytes;
    for (char c : text) bytes.push_back(std::byte(static_cast<unsigned char>(c)));
    return bytes;
  };
  struct Case {
    std::string plain, base64;
  };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                        {"\xff\xfe\x01", "//4B"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encode(bytesOf(c.plain), WriteOptions{.escapeSlashes = false}), "\"" + c.base64 + "\"");
    EXPECT_EQ(decode<std::vector<std::byte>>("\"" + c.base64 + "\""), bytesOf(c.plain)) << c.base64;
  }
  EXPECT_EQ(encode(bytesOf("\xff\xfe\x01")), R"("\/\/4B")");
  for (const char* bad : {R"("Zg")", R"("Zg=")", R"("Zh==")", R"("Zm9v Yg==")", R"("Zg==Zg==")", R"("Zm9*")"}) {
    try {
      decode<std::vector<std::byte>>(bad);
      ADD_FAILURE() << bad;
    } catch (const DecodeError& error) {
      EXPECT_STREQ(error.what(), "The given data was not valid input: Encountered Data is not valid Base64.");
    }
  }
}

TEST(JsonCodec, RawValuesPassThrough) {
  auto document = parse(R"({"b": [1, 2.5, "x", null, true], "a": {}})");
  EXPECT_EQ(encode(document), R"({"a":{},"b":[1,2.5,"x",null,true]})");
  EXPECT_EQ(decodeDocument<nlohmann::json>(document), document);
}

}  // namespace
}  // namespace platform::json
