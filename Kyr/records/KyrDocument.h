// A document: the unit the stack files into the memory service.
//
// One record envelope with the texts (or vectors) to index for it, its
// partitions, and the knowledge-graph facts that go with it. A document
// becomes one wire index item (indexItem()) and, with others, index requests
// within a byte budget (indexRequests()); stored content handed back by the
// memory service becomes a document again (fromContent()).
//
// A plain value without shared state; nothing is checked at construction,
// validate() checks on request. Safe to copy and use from any thread.
#pragma once

#include "Kyr/home/KyrOwner.h"
#include "Kyr/records/KyrRecord.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lattix::v1 {
class LattixDocumentContent;
class LattixIndexItem;
class LattixIndexRequest;
}  // namespace lattix::v1

namespace kyr {

struct KyrDocument {
  // One text or vector to index, with where it points and the picture
  // region it describes.
  struct Partition {
    std::string text;
    // A source address, or a region address: a base, "#", the region's
    // media fragment.
    std::optional<std::string> url = {};
    std::optional<std::vector<float>> embedding = {};
    std::optional<KyrRecord::Region> region = {};

    friend bool operator==(const Partition&, const Partition&) = default;
  };

  // The most bytes the canonical JSON of one document's record may take.
  static constexpr std::size_t maximumMetadataBytes = 1'048'576;
  // The budget clients pass when packing index requests.
  static constexpr std::size_t maximumRequestBytes = 16'777'216;

  KyrRecord record;
  std::vector<Partition> partitions;
  std::vector<KyrRecord::Entity> entities = {};
  std::vector<KyrRecord::Relationship> relationships = {};

  // "<app>/<kind>/<id>" of the record.
  std::string documentID() const { return record.documentID(); }
  // "<app>-<group id>": the group on the wire, and the key by which
  // indexRequests groups documents.
  std::string wireGroupID() const { return KyrRecord::groupID(record.app, record.group.id); }

  // The entities, followed by one "concept" entity per tag (trimmed) whose
  // normalised name (lower-cased, white space collapsed to single spaces)
  // no entity or earlier tag has.
  std::vector<KyrRecord::Entity> graphEntities() const;

  // The record's canonical JSON: the index item's metadata. Throws the
  // encoder's error.
  std::string metadata() const;

  // Throws the record's KyrRecordError, then noPartitions, emptyPartition
  // (blank text and no vector), invalidURL (a non-empty url that is no RFC
  // 3986 reference) and metadataTooLarge (over maximumMetadataBytes), in
  // that order; or the encoder's error.
  void validate() const;

  // The document of stored content whose metadata is a kyr-record/1
  // envelope: one partition per text, with the url (unless it is the
  // content's own "file:…/documents/<id>" address), vector and region of
  // the matching partition entry. Nothing for other metadata. Not validated.
  static std::optional<KyrDocument> fromContent(const lattix::v1::LattixDocumentContent& content);

  // The wire item of this document (not validated). Throws the encoder's
  // error.
  lattix::v1::LattixIndexItem indexItem() const;

  // Validates every document (the first error ends the call with no
  // requests), then packs them group by group, in order of each group's
  // first document, into requests whose items' own encodings stay within
  // `maximumBytes`; a document larger than the budget travels alone. Every
  // group gives at least one request; groups never share one.
  static std::vector<lattix::v1::LattixIndexRequest> indexRequests(const std::vector<KyrDocument>& documents,
                                                                   const KyrOwner& owner, std::size_t maximumBytes);

  friend bool operator==(const KyrDocument&, const KyrDocument&) = default;
};

}  // namespace kyr
