// How an app's own value type becomes a record and a document.
//
// A type adopts KyrRecordable by deriving from KyrRecordable<Self> (or, for
// pictures, KyrVisualRecordable<Self>) and giving, besides its JSON form
// (`encode` and `static decode`, the record's payload):
//
//   static const KyrRecord::Kind& kind();       the record kind
//   static KyrRecord::Group staticGroup();      the type's group
//   std::string recordID() const;
//   std::string title() const;
//   std::string text() const;
//
// Every other requirement has a default below, which the type hides by
// declaring a member of the same name: group() (the type's group), tags(),
// entities(), relationships() (empty), source() (kind "app", no ref),
// supersedes() (none), mediaType() ("text"), partitions() (the chunks of
// text(): target 1,500, maximum 2,000 characters), image() and verified()
// (none). envelope() and document() turn the value into a validated record
// and document; KyrRecord::value<T>() turns a stored record back.
//
// A visual recordable gives picture() and caption(), and may give
// captionEmbedding() (none), regions() and labels() (empty). Its text is
// the caption, its tags the labels, its media type "image", its image the
// picture, and its partitions the caption (with the caption vector) followed
// by one partition per region.
//
// The defaults are pure functions of the value; safe from any thread.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/KyrJSONValue.h"
#include "Kyr/records/KyrChunker.h"
#include "Kyr/records/KyrDocument.h"
#include "Kyr/records/KyrRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

namespace recordable {

// The partitions of `text`: one per chunk of KyrChunker (1,500 / 2,000).
std::vector<KyrDocument::Partition> chunkPartitions(std::string_view text);

// `partitions` with a region address for each that has a region but no url:
// the base (the picture's location, else "kyr:<document id>") cut at its
// "#", kept when it is an RFC 3986 reference and percent-encoded otherwise,
// then "#" and the region's fragment.
std::vector<KyrDocument::Partition> addressRegions(std::vector<KyrDocument::Partition> partitions,
                                                   const KyrRecord& envelope);

// The base for region addresses, as described for addressRegions.
std::string regionBase(std::string_view base);

}  // namespace recordable

template <class Value>
class KyrRecordable {
 public:
  KyrRecord::Group group() const { return Value::staticGroup(); }
  std::vector<std::string> tags() const { return {}; }
  std::vector<KyrRecord::Entity> entities() const { return {}; }
  std::vector<KyrRecord::Relationship> relationships() const { return {}; }
  KyrRecord::Source source() const { return {"app", std::nullopt}; }
  std::optional<std::string> supersedes() const { return std::nullopt; }
  KyrRecord::MediaType mediaType() const { return KyrRecord::MediaType::text(); }
  std::vector<KyrDocument::Partition> partitions() const { return recordable::chunkPartitions(self().text()); }
  std::optional<KyrRecord::Image> image() const { return std::nullopt; }
  std::optional<KyrRecord::Verified> verified() const { return std::nullopt; }

  // The validated record of this value filed by `app` at `now` (floored to
  // whole seconds), with the value's JSON form as payload. Throws the
  // payload's encoding error or KyrRecordError.
  KyrRecord envelope(const KyrApp& app, platform::time::Timestamp now) const {
    const Value& value = self();
    KyrRecord record(app, value.recordID(), Value::kind(), value.title(), value.group(), value.source(),
                     value.tags(), value.supersedes(), value.mediaType(), now, KyrJSONValue::encoding(value),
                     value.image(), value.verified());
    record.validate();
    return record;
  }

  // The validated document of this value: its envelope, its partitions
  // (regions given their addresses), entities and relationships. Throws as
  // envelope() and KyrDocument::validate().
  KyrDocument document(const KyrApp& app, platform::time::Timestamp now) const {
    const Value& value = self();
    KyrRecord record = envelope(app, now);
    auto partitions = recordable::addressRegions(value.partitions(), record);
    KyrDocument result{.record = std::move(record),
                       .partitions = std::move(partitions),
                       .entities = value.entities(),
                       .relationships = value.relationships()};
    result.validate();
    return result;
  }

  // The protocol adds no state of its own.
  bool operator==(const KyrRecordable&) const = default;

 protected:
  const Value& self() const { return static_cast<const Value&>(*this); }
};

template <class Value>
class KyrVisualRecordable : public KyrRecordable<Value> {
 public:
  std::optional<std::vector<float>> captionEmbedding() const { return std::nullopt; }
  std::vector<KyrRecord::Region> regions() const { return {}; }
  std::vector<std::string> labels() const { return {}; }

  std::string text() const { return this->self().caption(); }
  std::vector<std::string> tags() const { return this->self().labels(); }
  KyrRecord::MediaType mediaType() const { return KyrRecord::MediaType::image(); }
  std::optional<KyrRecord::Image> image() const { return this->self().picture(); }

  // The caption (never chunked, kept even when empty), then one partition
  // per region carrying its text, vector and the region itself.
  std::vector<KyrDocument::Partition> partitions() const {
    const Value& value = this->self();
    std::vector<KyrDocument::Partition> result{{.text = value.caption(), .embedding = value.captionEmbedding()}};
    for (const auto& region : value.regions()) {
      result.push_back({.text = region.text, .embedding = region.embedding, .region = region});
    }
    return result;
  }
};

}  // namespace kyr
