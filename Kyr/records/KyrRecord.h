// The "kyr-record/1" envelope: what an app hands the stack to remember.
//
// A record names the app that filed it, its id and kind, a title, its group,
// where it came from, tags, an optional JSON payload of the app's own data,
// optional facts about a picture and an optional seal. Its canonical JSON
// (canonicalJSON()) is what travels as the metadata of every index item and
// what the memory service stores; KyrRecord::decode turns those bytes back
// into a record.
//
// Identifier rules (lengths in UTF-8 bytes; any other byte, non-ASCII
// included, breaks the rule):
//   record id  1 to 128 of A-Z a-z 0-9 - . : _ @
//   group id   1 to 64  of a-z 0-9 - . _
//   kind       1 to 32  of a-z 0-9 -, a letter first
// Composite ids are plain concatenations: document id "<app>/<kind>/<id>",
// qualified group id "<app>-<group>".
//
// JSON is read leniently (missing or null members take defaults, unknown
// members are ignored; "mediaType"/"media_type", "rememberedAt"/
// "remembered_at", "mimeType"/"mime_type" and "capturedAt"/"captured_at" are
// read under either key) and written strictly (absent optionals left out).
// Timestamps are RFC 3339 text in UTC, whole seconds, "Z". Construction never
// validates; validate() applies the identifier rules on request.
//
// Plain values without shared state: safe to copy and use from any thread.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrJSONValue.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/time/Timestamp.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class KyrRecord {
 public:
  static constexpr std::string_view currentFormat = "kyr-record/1";

  // What sort of thing a record is. A kind made by fromRawValue or from a
  // literal passes the kind rule; one read inside a record's JSON is stored
  // as read and may not (isValid() tells). Compares and orders by its text.
  class Kind {
   public:
    static bool isValid(std::string_view rawValue) noexcept;
    // The kind, or nothing when `rawValue` breaks the rule.
    static std::optional<Kind> fromRawValue(std::string_view rawValue);

    // A kind named in the program's own code; a literal that breaks the rule
    // is a programming error that stops the program.
    template <std::size_t N>
    explicit Kind(const char (&literal)[N]) : rawValue_(literal, N - 1) {
      if (!isValid(rawValue_)) std::abort();
    }

    static const Kind& note();
    static const Kind& document();
    static const Kind& memory();
    static const Kind& event();
    static const Kind& image();

    const std::string& rawValue() const noexcept { return rawValue_; }
    const std::string& description() const noexcept { return rawValue_; }
    bool isValid() const noexcept { return isValid(rawValue_); }

    // On its own a kind is one string; one that breaks the rule fails as
    // corrupted data.
    void encode(platform::json::Encoder& out) const { out.string(rawValue_); }
    static Kind decode(const platform::json::Decoder& in);

    friend bool operator==(const Kind&, const Kind&) = default;
    friend auto operator<=>(const Kind&, const Kind&) = default;

   private:
    friend class KyrRecord;
    struct Unchecked {};
    Kind(Unchecked, std::string rawValue) : rawValue_(std::move(rawValue)) {}

    std::string rawValue_;
  };

  // What kind of content a record describes; any text.
  class MediaType {
   public:
    explicit MediaType(std::string rawValue) : rawValue_(std::move(rawValue)) {}
    static const MediaType& text();
    static const MediaType& code();
    static const MediaType& image();

    const std::string& rawValue() const noexcept { return rawValue_; }
    const std::string& description() const noexcept { return rawValue_; }

    void encode(platform::json::Encoder& out) const { out.string(rawValue_); }
    static MediaType decode(const platform::json::Decoder& in) { return MediaType(in.string()); }

    friend bool operator==(const MediaType&, const MediaType&) = default;

   private:
    std::string rawValue_;
  };

  struct Group {
    std::string id;
    std::string label;

    void encode(platform::json::Encoder& out) const;
    static Group decode(const platform::json::Decoder& in);
    friend bool operator==(const Group&, const Group&) = default;
  };

  struct Source {
    std::string kind;
    std::optional<std::string> ref;

    void encode(platform::json::Encoder& out) const;
    static Source decode(const platform::json::Decoder& in);
    friend bool operator==(const Source&, const Source&) = default;
  };

  // A knowledge-graph entity; read strictly (both members required).
  struct Entity {
    std::string name;
    std::string kind;

    void encode(platform::json::Encoder& out) const;
    static Entity decode(const platform::json::Decoder& in);
    friend bool operator==(const Entity&, const Entity&) = default;
  };

  // A knowledge-graph relation; read strictly (all members required).
  struct Relationship {
    std::string subject;
    std::string predicate;
    std::string object;

    void encode(platform::json::Encoder& out) const;
    static Relationship decode(const platform::json::Decoder& in);
    friend bool operator==(const Relationship&, const Relationship&) = default;
  };

  // Facts about a picture; none of them is checked.
  struct Image {
    std::string sha256;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::string> mimeType;
    std::optional<std::string> location;
    std::optional<platform::time::Timestamp> capturedAt;  // whole seconds

    // `capturedAt` is truncated to whole seconds.
    Image(std::string sha256, std::int64_t width, std::int64_t height, std::optional<std::string> mimeType = {},
          std::optional<std::string> location = {}, std::optional<platform::time::Timestamp> capturedAt = {});

    void encode(platform::json::Encoder& out) const;
    static Image decode(const platform::json::Decoder& in);
    friend bool operator==(const Image&, const Image&) = default;
  };

  // A rectangle of a picture (pixels) with its text and optional vector. It
  // travels inside a url as the media fragment "xywh=pixel:x,y,w,h"; it has
  // no JSON form.
  struct Region {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::vector<float>> embedding;
    std::string text;

    // "xywh=pixel:" then x, y, width and height joined by ",".
    std::string fragment() const;
    // The region of a media fragment: the first "&"-separated piece that
    // starts with "xywh=", an optional "pixel:", then exactly four integers
    // (empty and unreadable pieces between "," skipped) with width and
    // height at least 1. Nothing otherwise.
    static std::optional<Region> fromFragment(std::string_view fragment);
    // fromFragment of the text after the first "#"; nothing without one.
    static std::optional<Region> fromURL(std::string_view url);

    friend bool operator==(const Region&, const Region&) = default;
  };

  // A seal that the filing party attached; carried, never made or checked.
  struct Verified {
    std::string record;
    std::string seal;

    void encode(platform::json::Encoder& out) const;
    static Verified decode(const platform::json::Decoder& in);
    friend bool operator==(const Verified&, const Verified&) = default;
  };

  struct DocumentIDParts {
    KyrApp app;
    Kind kind;
    std::string id;
    friend bool operator==(const DocumentIDParts&, const DocumentIDParts&) = default;
  };

  struct GroupIDParts {
    KyrApp app;
    std::string group;
    friend bool operator==(const GroupIDParts&, const GroupIDParts&) = default;
  };

  // Sets format to "kyr-record/1" and rememberedAt to `rememberedAt` floored
  // to whole seconds; stores everything else as given. Never fails.
  KyrRecord(KyrApp app, std::string id, Kind kind, std::string title, Group group, Source source,
            std::vector<std::string> tags, std::optional<std::string> supersedes, MediaType mediaType,
            platform::time::Timestamp rememberedAt, std::optional<KyrJSONValue> payload = {},
            std::optional<Image> image = {}, std::optional<Verified> verified = {});

  std::string format;
  KyrApp app;
  std::string id;
  Kind kind;
  std::string title;
  Group group;
  Source source;
  std::vector<std::string> tags;
  std::optional<std::string> supersedes;
  MediaType mediaType;
  platform::time::Timestamp rememberedAt;
  std::optional<KyrJSONValue> payload;
  std::optional<Image> image;
  std::optional<Verified> verified;

  // Throws KyrRecordError for the first broken rule, in this order: the id
  // (invalidID), a present supersedes (invalidID with its value), the kind
  // (invalidKind), the group id (invalidGroup). Nothing else is checked.
  void validate() const;

  static bool isValidID(std::string_view id) noexcept;
  static bool isValidGroupID(std::string_view groupID) noexcept;

  // "<app>/<kind>/<id>" and "<app>-<group>"; nothing is checked.
  static std::string documentID(const KyrApp& app, const Kind& kind, std::string_view id);
  std::string documentID() const { return documentID(app, kind, id); }
  static std::string groupID(const KyrApp& app, std::string_view group);

  // The parts of a document id made of a valid app name, kind and record
  // id; nothing for anything else.
  static std::optional<DocumentIDParts> parseDocumentID(std::string_view documentID);
  // The app before the first "-" and the non-empty (unchecked) rest.
  static std::optional<GroupIDParts> parseGroupID(std::string_view groupID);

  // The envelope written with KyrJSONValue::encoder(): compact, keys sorted,
  // "/" unescaped. Throws platform::json::EncodeError (a payload number JSON
  // cannot hold).
  std::string canonicalJSON() const;

  // The record in `bytes`, or nothing when they are empty, do not read as an
  // envelope, or carry another format tag. Never validates, never throws.
  static std::optional<KyrRecord> decode(std::string_view bytes);

  // The payload read as T, when this record's kind is T::kind() and it has a
  // payload; nothing otherwise. Throws platform::json::DecodeError when the
  // payload does not have T's shape.
  template <class T>
  std::optional<T> value() const {
    if (kind != T::kind()) return std::nullopt;
    if (!payload) return std::nullopt;
    return payload->template decode<T>();
  }

  void encode(platform::json::Encoder& out) const;
  static KyrRecord decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrRecord&, const KyrRecord&) = default;
};

}  // namespace kyr

template <>
struct std::hash<kyr::KyrRecord::Kind> {
  std::size_t operator()(const kyr::KyrRecord::Kind& kind) const noexcept {
    return std::hash<std::string>{}(kind.rawValue());
  }
};
