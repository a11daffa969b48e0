#include "Lattix/store/journal/JournaledWrite.h"

#include "Lattix/index/MediaTypeCodec.h"
#include "platform/json/Json.h"

#include <bit>
#include <cstddef>

namespace lattix {
namespace {

using platform::json::Decoder;
using platform::json::Encoder;

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// The request with its lane: the request's own JSON form leaves the lane out.
struct ScopedRequest {
  DatabaseRequest request;

  void encode(Encoder& out) const {
    out.object().field("request", request).field("lane", request.lane.rawValue());
  }
  static ScopedRequest decode(const Decoder& in) {
    auto object = in.object();
    auto request = object.required<DatabaseRequest>("request");
    request.lane = kyr::LaneID(object.required<std::string>("lane"));
    return {std::move(request)};
  }
};

// A vector as the Base64 text of its 32-bit little-endian floats: exact for
// every value, and far smaller than decimal numbers.
struct VectorRecord {
  std::vector<float> values;

  void encode(Encoder& out) const {
    std::vector<std::byte> bytes;
    bytes.reserve(values.size() * 4);
    for (const float value : values) {
      const auto bits = std::bit_cast<std::uint32_t>(value);
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::byte>((bits >> shift) & 0xffu));
    }
    out.encode(bytes);
  }
  static VectorRecord decode(const Decoder& in) {
    const auto bytes = in.decode<std::vector<std::byte>>();
    if (bytes.size() % 4 != 0) in.failCorrupted("A vector's bytes are not whole 32-bit floats.");
    VectorRecord record;
    record.values.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < record.values.size(); ++i) {
      std::uint32_t bits = 0;
      for (int b = 3; b >= 0; --b) bits = (bits << 8) | std::to_integer<std::uint32_t>(bytes[i * 4 + static_cast<std::size_t>(b)]);
      record.values[i] = std::bit_cast<float>(bits);
    }
    return record;
  }
};

std::optional<VectorRecord> vectorOf(const std::optional<std::vector<float>>& values) {
  if (!values) return std::nullopt;
  return VectorRecord{*values};
}

std::optional<std::vector<float>> valuesOf(std::optional<VectorRecord> record) {
  if (!record) return std::nullopt;
  return std::move(record->values);
}

// An embedding: "vector" for floats, "base64" for the text a caller sent.
struct EmbeddingRecord {
  EmbeddingData data;

  void encode(Encoder& out) const {
    auto object = out.object();
    object.field("object", data.object).field("index", data.index);
    if (const auto* floats = data.embedding.asFloats()) {
      object.field("vector", VectorRecord{*floats});
    } else {
      object.field("base64", *data.embedding.asBase64());
    }
  }
  static EmbeddingRecord decode(const Decoder& in) {
    auto object = in.object();
    EmbeddingRecord record;
    record.data.object = object.required<std::string>("object");
    record.data.index = object.required<std::int64_t>("index");
    if (auto text = object.optional<std::string>("base64")) {
      record.data.embedding = EmbeddingOutput::base64(std::move(*text));
    } else {
      record.data.embedding = EmbeddingOutput::floats(object.required<VectorRecord>("vector").values);
    }
    return record;
  }
};

struct RelationRecord {
  RelationIn relation;

  void encode(Encoder& out) const {
    out.object()
        .field("subject", relation.subject)
        .field("predicate", relation.predicate)
        .field("object", relation.object)
        .field("embedding", vectorOf(relation.embedding))
        .field("predicate_embedding", vectorOf(relation.predicateEmbedding));
  }
  static RelationRecord decode(const Decoder& in) {
    auto object = in.object();
    return {{object.required<std::string>("subject"), object.required<std::string>("predicate"),
             object.required<std::string>("object"), valuesOf(object.optional<VectorRecord>("embedding")),
             valuesOf(object.optional<VectorRecord>("predicate_embedding"))}};
  }
};

struct GraphRecord {
  GraphPayload graph;

  void encode(Encoder& out) const {
    std::vector<RelationRecord> relations;
    relations.reserve(graph.relationships.size());
    for (const auto& relation : graph.relationships) relations.push_back({relation});
    out.object().field("entities", graph.entities).field("relationships", relations);
  }
  static GraphRecord decode(const Decoder& in) {
    auto object = in.object();
    GraphRecord record;
    record.graph.entities = object.required<std::vector<EntityIn>>("entities");
    for (auto& relation : object.required<std::vector<RelationRecord>>("relationships")) {
      record.graph.relationships.push_back(std::move(relation.relation));
    }
    return record;
  }
};

struct PartitionOverrideRecord {
  BatchPutItem::PartitionOverride value;

  void encode(Encoder& out) const {
    out.object().field("url", value.url).field("keep_embedding", value.keepEmbedding);
  }
  static PartitionOverrideRecord decode(const Decoder& in) {
    auto object = in.object();
    return {{object.optional<std::string>("url"), object.required<bool>("keep_embedding")}};
  }
};

struct ItemRecord {
  BatchPutItem item;

  void encode(Encoder& out) const {
    std::optional<std::vector<PartitionOverrideRecord>> partitions;
    if (item.partitions) {
      partitions.emplace();
      for (const auto& override : *item.partitions) partitions->push_back({override});
    }
    std::vector<EmbeddingRecord> data;
    data.reserve(item.data.size());
    for (const auto& embedding : item.data) data.push_back({embedding});
    out.object()
        .field("id", item.id)
        .field("data", data)
        .field("texts", item.texts)
        .field("graph", GraphRecord{item.graph})
        .field("needs_extraction", item.needsExtraction)
        .field("media_type", item.mediaType)
        .field("update", item.update)
        .field("name", item.name)
        .field("metadata", item.metadata)
        .field("partitions", partitions)
        .field("sequence", item.sequence);
  }
  static ItemRecord decode(const Decoder& in) {
    auto object = in.object();
    ItemRecord record;
    auto& item = record.item;
    item.id = object.required<std::string>("id");
    for (auto& embedding : object.required<std::vector<EmbeddingRecord>>("data")) {
      item.data.push_back(std::move(embedding.data));
    }
    item.texts = object.required<std::vector<std::string>>("texts");
    item.graph = object.required<GraphRecord>("graph").graph;
    item.needsExtraction = object.required<bool>("needs_extraction");
    item.mediaType = object.required<MediaType>("media_type");
    item.update = object.optional<DatabaseUpdate>("update");
    item.name = object.optional<std::string>("name");
    item.metadata = object.optional<std::vector<std::byte>>("metadata");
    if (auto partitions = object.optional<std::vector<PartitionOverrideRecord>>("partitions")) {
      item.partitions.emplace();
      for (auto& override : *partitions) item.partitions->push_back(std::move(override.value));
    }
    item.sequence = object.required<std::uint64_t>("sequence");
    return record;
  }
};

struct PairRecord {
  OwnedDocument pair;

  void encode(Encoder& out) const {
    out.object().field("document_id", pair.documentId).field("owner_id", pair.ownerId);
  }
  static PairRecord decode(const Decoder& in) {
    auto object = in.object();
    return {{object.required<std::string>("document_id"), object.required<std::string>("owner_id")}};
  }
};

struct EntryRecord {
  JournalEntry entry;

  void encode(Encoder& out) const {
    auto object = out.object();
    object.field("supersedes", entry.supersedes);
    std::visit(Overloaded{
                   [&](const journaled::Put& put) {
                     std::vector<ItemRecord> items;
                     items.reserve(put.items.size());
                     for (const auto& item : put.items) items.push_back({item});
                     object.field("kind", std::string("put")).field("items", items).field("request", ScopedRequest{put.request});
                   },
                   [&](const journaled::RemoveBatch& removal) {
                     std::vector<PairRecord> pairs;
                     for (const auto& pair : removal.pairs) pairs.push_back({pair});
                     object.field("kind", std::string("remove-batch")).field("pairs", pairs).field("lane", removal.lane.rawValue());
                   },
                   [&](const journaled::RemoveDocument& removal) {
                     object.field("kind", std::string("remove-document"))
                         .field("document_id", removal.documentId)
                         .field("group", removal.group)
                         .field("owner_id", removal.ownerId)
                         .field("lane", removal.lane.rawValue());
                   },
                   [&](const journaled::RemoveAll& removal) {
                     object.field("kind", std::string("remove-all"))
                         .field("owner_id", removal.ownerId)
                         .field("request", ScopedRequest{removal.request});
                   },
                   [&](const journaled::RemoveGroups& removal) {
                     object.field("kind", std::string("remove-groups"))
                         .field("group_ids", removal.groupIds)
                         .field("owner_id", removal.ownerId)
                         .field("lane", removal.lane.rawValue());
                   },
                   [&](const journaled::LinkOwners& link) {
                     object.field("kind", std::string("link-owners"))
                         .field("document_ids", link.documentIds)
                         .field("request", ScopedRequest{link.request});
                   },
                   [&](const journaled::Clear& clear) {
                     object.field("kind", std::string("clear")).field("lane", clear.lane.rawValue());
                   },
               },
               entry.write);
  }

  static EntryRecord decode(const Decoder& in) {
    auto object = in.object();
    EntryRecord record;
    record.entry.supersedes = object.optional<std::uint64_t>("supersedes");
    const auto kind = object.required<std::string>("kind");
    auto lane = [&] { return kyr::LaneID(object.required<std::string>("lane")); };
    if (kind == "put") {
      journaled::Put put;
      for (auto& item : object.required<std::vector<ItemRecord>>("items")) put.items.push_back(std::move(item.item));
      put.request = object.required<ScopedRequest>("request").request;
      record.entry.write = std::move(put);
    } else if (kind == "remove-batch") {
      journaled::RemoveBatch removal;
      for (auto& pair : object.required<std::vector<PairRecord>>("pairs")) removal.pairs.push_back(std::move(pair.pair));
      removal.lane = lane();
      record.entry.write = std::move(removal);
    } else if (kind == "remove-document") {
      record.entry.write = journaled::RemoveDocument{object.required<std::string>("document_id"),
                                                     object.optional<Group>("group"),
                                                     object.required<std::string>("owner_id"), lane()};
    } else if (kind == "remove-all") {
      record.entry.write = journaled::RemoveAll{object.required<std::string>("owner_id"),
                                                object.required<ScopedRequest>("request").request};
    } else if (kind == "remove-groups") {
      record.entry.write = journaled::RemoveGroups{object.required<std::vector<std::string>>("group_ids"),
                                                   object.required<std::string>("owner_id"), lane()};
    } else if (kind == "link-owners") {
      record.entry.write = journaled::LinkOwners{object.required<std::vector<std::string>>("document_ids"),
                                                 object.required<ScopedRequest>("request").request};
    } else if (kind == "clear") {
      record.entry.write = journaled::Clear{lane()};
    } else {
      object.member("kind").failCorrupted("Unknown journaled write \"" + kind + "\".");
    }
    return record;
  }
};

}  // namespace

std::string encodeJournalEntry(const JournalEntry& entry) { return platform::json::encode(EntryRecord{entry}); }

JournalEntry decodeJournalEntry(std::string_view payload) {
  return platform::json::decode<EntryRecord>(payload).entry;
}

}  // namespace lattix
