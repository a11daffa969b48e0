#include "Kyr/records/KyrRecord.h"
#include "Kyr/records/KyrRecordError.h"
#include "platform/json/Errors.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace kyr {
namespace {

using platform::json::DecodeError;
using platform::time::Timestamp;
using std::chrono::milliseconds;

Timestamp at(const char* text) { return *platform::time::parseISO8601(text); }

KyrRecord tripRecord() {
  return KyrRecord(KyrApp::nalo(), "abc", KyrRecord::Kind::image(), "Trip", {"trip", "Trip"}, {"camera", {}}, {},
                   {}, KyrRecord::MediaType::image(), at("2026-01-02T03:04:05Z") + milliseconds(900));
}

KyrRecord read(const std::string& json) {
  return platform::json::decode<KyrRecord>(json, KyrJSONValue::decoder());
}

// The decoding error of `json`, or an empty message when it reads.
std::string readError(const std::string& json) {
  try {
    read(json);
    return "";
  } catch (const DecodeError& error) {
    return error.codingPath() + " | " + error.what();
  }
}

TEST(RecordEnvelope, CanonicalJsonIsCompactSortedAndCutToWholeSeconds) {
  KyrRecord record = tripRecord();
  EXPECT_EQ(record.rememberedAt, at("2026-01-02T03:04:05Z"));
  EXPECT_EQ(record.canonicalJSON(),
            R"({"app":"nalo","format":"kyr-record/1","group":{"id":"trip","label":"Trip"},"id":"abc","kind":"image",)"
            R"("mediaType":"image","rememberedAt":"2026-01-02T03:04:05Z","source":{"kind":"camera"},"tags":[],)"
            R"("title":"Trip"})");

  record.payload = KyrJSONValue(KyrJSONValue::Object{{"path", "a/b"}, {"B", 1}, {"a", "é"}});
  record.image = KyrRecord::Image("00ff", 4, 3, "image/png", "/x", at("2026-01-01T00:00:00Z") + milliseconds(5));
  record.supersedes = "old";
  record.verified = KyrRecord::Verified{"r", "s"};
  record.source.ref = "cam-1";
  const std::string json = record.canonicalJSON();
  EXPECT_NE(json.find(R"("payload":{"B":1,"a":"é","path":"a/b"})"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("image":{"capturedAt":"2026-01-01T00:00:00Z","height":3,"location":"/x",)"
                      R"("mimeType":"image/png","sha256":"00ff","width":4})"),
            std::string::npos)
      << json;
  EXPECT_EQ(KyrRecord::decode(json), record);

  // A present payload holding null is written as null and reads back absent.
  record.payload = KyrJSONValue(nullptr);
  EXPECT_NE(record.canonicalJSON().find(R"("payload":null)"), std::string::npos);
  EXPECT_FALSE(KyrRecord::decode(record.canonicalJSON())->payload);

  record.payload = KyrJSONValue(std::numeric_limits<double>::infinity());
  EXPECT_THROW(record.canonicalJSON(), platform::json::EncodeError);
}

TEST(RecordEnvelope, ValidationReportsTheFirstBrokenRule) {
  struct Case {
    const char* id;
    std::optional<std::string> supersedes;
    const char* kind;
    const char* group;
    std::optional<KyrRecordError> error;
  };
  const Case cases[] = {
      {"a b", {}, "9lives", "trip", KyrRecordError::invalidID("a b")},
      {"abc", "", "9lives", "trip", KyrRecordError::invalidID("")},
      {"abc", {}, "9lives", "Trip", KyrRecordError::invalidKind("9lives")},
      {"abc", {}, "photo", "Trip", KyrRecordError::invalidGroup("Trip")},
      {"abc", "older", "photo", "trip", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string json = std::string(R"({"format":"kyr-record/1","app":"nalo","id":")") + c.id + R"(","kind":")" +
                       c.kind + R"(","group":{"id":")" + c.group + R"(","label":""})";
    if (c.supersedes) json += R"(,"supersedes":")" + *c.supersedes + "\"";
    const KyrRecord record = read(json + "}");
    if (!c.error) {
      EXPECT_NO_THROW(record.validate()) << json;
      continue;
    }
    try {
      record.validate();
      ADD_FAILURE() << json;
    } catch (const KyrRecordError& error) {
      EXPECT_EQ(error, *c.error) << json;
      EXPECT_STREQ(error.what(), c.error->what());
    }
  }
  EXPECT_STREQ(KyrRecordError::invalidID("a b").what(),
               "record id \"a b\" must be 1 to 128 of A-Z, a-z, 0-9 and . _ : @ -");
  EXPECT_STREQ(KyrRecordError::invalidGroup("Trip").what(), "group id \"Trip\" must be 1 to 64 of a-z, 0-9 and . _ -");
  EXPECT_STREQ(KyrRecordError::invalidKind("9lives").what(),
               "kind \"9lives\" must be 1 to 32 of a-z, 0-9 and -, starting with a letter");
}

TEST(RecordEnvelope, IdentifierRules) {
  struct Case {
    std::string text;
    bool id, group, kind;
  };
  const Case cases[] = {
      {std::string(128, 'a'), true, false, false},
      {std::string(129, 'a'), false, false, false},
      {std::string(64, 'a'), true, true, false},
      {std::string(65, 'a'), true, false, false},
      {std::string(32, 'a'), true, true, true},
      {std::string(33, 'a'), true, true, false},
      {"", false, false, false},
      {"a b", false, false, false},
      {"note:2026.a_b-C", true, false, false},
      {"\xC3\xA9", false, false, false},
      {"trip-2026.a_b", true, true, false},
      {"a:b", true, false, false},
      {"a", true, true, true},
      {"photo_raw", true, true, false},
      {"-x", true, true, false},
      {"x-1", true, true, true},
      {"a@B", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KyrRecord::isValidID(c.text), c.id) << c.text;
    EXPECT_EQ(KyrRecord::isValidGroupID(c.text), c.group) << c.text;
    EXPECT_EQ(KyrRecord::Kind::isValid(c.text), c.kind) << c.text;
    EXPECT_EQ(KyrRecord::Kind::fromRawValue(c.text).has_value(), c.kind) << c.text;
  }
}

TEST(RecordEnvelope, CompositeIdsSplitBackOnlyFromValidParts) {
  EXPECT_EQ(KyrRecord::groupID(KyrApp::nalo(), "trip"), "nalo-trip");
  EXPECT_EQ(KyrRecord::documentID(KyrApp::nalo(), KyrRecord::Kind::image(), "abc"), "nalo/image/abc");
  EXPECT_EQ(tripRecord().documentID(), "nalo/image/abc");

  EXPECT_EQ(KyrRecord::parseGroupID("nalo-trip-2026"), (KyrRecord::GroupIDParts{KyrApp::nalo(), "trip-2026"}));
  for (const char* bad : {"nalo-", "nalo", "Nalo-trip", "kyr-trip"}) {
    EXPECT_FALSE(KyrRecord::parseGroupID(bad)) << bad;
  }
  EXPECT_EQ(KyrRecord::parseDocumentID("nalo/image/abc"),
            (KyrRecord::DocumentIDParts{KyrApp::nalo(), KyrRecord::Kind::image(), "abc"}));
  for (const char* bad : {"nalo/image/a/b", "nalo//abc", "nalo/Image/abc", "x/image/abc", "nalo/image/"}) {
    EXPECT_FALSE(KyrRecord::parseDocumentID(bad)) << bad;
  }
}

TEST(RecordEnvelope, ReadsLenientlyWithDefaultsAndSecondKeys) {
  const KyrRecord minimal = read(R"({"format":"kyr-record/1","app":"nalo","id":"x"})");
  EXPECT_EQ(minimal.title, "");
  EXPECT_EQ(minimal.kind.rawValue(), "");
  EXPECT_EQ(minimal.group, (KyrRecord::Group{"", ""}));
  EXPECT_EQ(minimal.source, (KyrRecord::Source{"", std::nullopt}));
  EXPECT_TRUE(minimal.tags.empty());
  EXPECT_EQ(minimal.mediaType, KyrRecord::MediaType::text());
  EXPECT_EQ(minimal.rememberedAt, Timestamp{});
  EXPECT_FALSE(minimal.payload || minimal.image || minimal.verified || minimal.supersedes);
  EXPECT_THROW(
      {
        try {
          minimal.validate();
        } catch (const KyrRecordError& error) {
          EXPECT_EQ(error, KyrRecordError::invalidKind(""));
          throw;
        }
      },
      KyrRecordError);

  const std::string head = R"({"app":"nalo",)";
  struct MediaCase {
    const char* members;
    const char* mediaType;
  };
  for (const auto& c : {MediaCase{R"("mediaType":"code","media_type":"image")", "code"},
                        MediaCase{R"("mediaType":null,"media_type":"image")", "image"},
                        MediaCase{R"("mediaType":"")", "text"}}) {
    EXPECT_EQ(read(head + c.members + "}").mediaType.rawValue(), c.mediaType) << c.members;
  }
  EXPECT_EQ(read(head + R"("remembered_at":"2026-01-02T03:04:05.678+02:00"})").rememberedAt,
            at("2026-01-02T01:04:05Z"));
  const KyrRecord nulls = read(head + R"("tags":null,"payload":null,"unknown":[1],"source":{"ref":"r"}})");
  EXPECT_TRUE(nulls.tags.empty());
  EXPECT_FALSE(nulls.payload);
  EXPECT_EQ(nulls.source, (KyrRecord::Source{"", "r"}));

  const KyrRecord image = read(head + R"("image":{"sha256":"ab","mime_type":"image/heic"}})");
  EXPECT_EQ(image.image, KyrRecord::Image("ab", 0, 0, "image/heic"));
}

TEST(RecordEnvelope, ReadFailuresNameTheKey) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"app":"nalo","rememberedAt":"yesterday"})",
       "rememberedAt | The given data was not valid input: \"yesterday\" is not an RFC 3339 timestamp"},
      {R"({"app":"nalo","rememberedAt":12345})",
       "rememberedAt | Type mismatch for `rememberedAt` key, expected `String` type."},
      {R"({"app":"nalo","title":5})", "title | Type mismatch for `title` key, expected `String` type."},
      {R"({"app":"nalo","group":{"id":1}})", "group.id | Type mismatch for `group.id` key, expected `String` type."},
      {R"({"app":"Nalo"})", "app | The given data was not valid input: \"Nalo\" is not an app name"},
      {R"({"app":"kyr"})", "app | The given data was not valid input: \"kyr\" is not an app name"},
      {R"({"id":"x"})", "app | The given data was not valid input: \"\" is not an app name"},
      {R"([1])", " | Type mismatch for `` key, expected `Dictionary<String, Any>` type."},
  };
  for (const auto& c : cases) EXPECT_EQ(readError(c.json), c.error) << c.json;

  EXPECT_EQ(platform::json::decode<KyrRecord::Entity>(R"({"name":"n","kind":"k"})"), (KyrRecord::Entity{"n", "k"}));
  EXPECT_THROW(platform::json::decode<KyrRecord::Entity>(R"({"name":"n"})"), DecodeError);
  EXPECT_THROW(platform::json::decode<KyrRecord::Relationship>(R"({"subject":"s","predicate":"p"})"), DecodeError);
  EXPECT_THROW(platform::json::decode<KyrRecord::Kind>(R"("Photo")"), DecodeError);
}

TEST(RecordEnvelope, DecodeFromBytesWantsTheFormatTagAndAnAppButNoValidation) {
  for (const char* bad : {"", "not json", R"({"format":"kyr-record/2","app":"nalo"})", R"({"app":"nalo"})",
                          R"({"format":"kyr-record/1","app":"x"})"}) {
    EXPECT_FALSE(KyrRecord::decode(bad)) << bad;
  }
  const auto unvalidated = KyrRecord::decode(R"({"format":"kyr-record/1","app":"nalo","id":"a b"})");
  ASSERT_TRUE(unvalidated);
  EXPECT_EQ(unvalidated->id, "a b");
}

TEST(RecordEnvelope, RegionsTravelAsMediaFragments) {
  struct Case {
    const char* fragment;
    std::optional<std::array<std::int64_t, 4>> region;
  };
  using Box = std::array<std::int64_t, 4>;
  const Case cases[] = {
      {"xywh=pixel:10,20,30,40", Box{10, 20, 30, 40}},
      {"xywh=10,20,30,40", Box{10, 20, 30, 40}},
      {"t=5&xywh=1,2,3,4", Box{1, 2, 3, 4}},
      {"xywh=1,2,0,4", std::nullopt},
      {"xywh=-5,-5,3,4", Box{-5, -5, 3, 4}},
      {"xywh=percent:1,2,3,4", std::nullopt},
      {"xywh=1,2,3", std::nullopt},
      {"xywh=1,,2,3,4", Box{1, 2, 3, 4}},
      {"xywh=1,2,3&xywh=5,6,7,8", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto region = KyrRecord::Region::fromFragment(c.fragment);
    ASSERT_EQ(region.has_value(), c.region.has_value()) << c.fragment;
    if (region) {
      EXPECT_EQ((Box{region->x, region->y, region->width, region->height}), *c.region) << c.fragment;
    }
  }
  EXPECT_EQ((KyrRecord::Region{-5, -5, 3, 4, {}, "t"}).fragment(), "xywh=pixel:-5,-5,3,4");
  const auto fromURL = KyrRecord::Region::fromURL("kyr:nalo/image/abc#xywh=pixel:1,2,3,4");
  ASSERT_TRUE(fromURL);
  EXPECT_EQ(*fromURL, (KyrRecord::Region{1, 2, 3, 4, {}, ""}));
  EXPECT_FALSE(KyrRecord::Region::fromURL("xywh=pixel:1,2,3,4"));
}

TEST(RecordEnvelope, ValueReadsThePayloadOfItsOwnKindOnly) {
  struct Memo {
    std::string text;
    static const KyrRecord::Kind& kind() { return KyrRecord::Kind::memory(); }
    void encode(platform::json::Encoder& out) const { out.object().field("text", text); }
    static Memo decode(const platform::json::Decoder& in) { return {in.object().required<std::string>("text")}; }
  };
  KyrRecord record = tripRecord();
  record.payload = KyrJSONValue(KyrJSONValue::Object{{"text", "hi"}});
  EXPECT_FALSE(record.value<Memo>()) << "another kind";
  record.kind = KyrRecord::Kind::memory();
  EXPECT_EQ(record.value<Memo>()->text, "hi");
  record.payload = KyrJSONValue(KyrJSONValue::Object{{"other", 1}});
  EXPECT_THROW(record.value<Memo>(), DecodeError);
  record.payload.reset();
  EXPECT_FALSE(record.value<Memo>());
}

}  // namespace
}  // namespace kyr
