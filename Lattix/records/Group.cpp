#include "Lattix/records/Group.h"

#include "platform/json/Json.h"

namespace lattix {
namespace {

template <class Out>
void write(const Group::Metadata& metadata, Out& out) {
  out.object().field("description", metadata.description).field("tags", metadata.tags);
}

template <class In>
Group::Metadata readMetadata(const In& in) {
  auto object = in.object();
  return {object.template optional<std::string>("description"),
          object.template optional<std::vector<std::string>>("tags").value_or(std::vector<std::string>{})};
}

template <class Out>
void write(const Group& group, Out& out) {
  out.object()
      .field("id", group.id)
      .field("label", group.label)
      .field("owner_id", group.ownerId)
      .field("documents", group.documents)
      .field("access", group.access)
      .field("total_earnings", group.totalEarnings)
      .field("metadata", group.metadata);
}

template <class In>
Group readGroup(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("id"),
          object.template required<std::string>("label"),
          object.template required<std::string>("owner_id"),
          object.template optional<std::vector<Document>>("documents").value_or(std::vector<Document>{}),
          object.template optional<Access>("access"),
          object.template optional<double>("total_earnings"),
          object.template optional<Group::Metadata>("metadata")};
}

}  // namespace

void Group::Metadata::encode(platform::json::Encoder& out) const { write(*this, out); }
void Group::Metadata::encode(platform::plist::Encoder& out) const { write(*this, out); }
Group::Metadata Group::Metadata::decode(const platform::json::Decoder& in) { return readMetadata(in); }
Group::Metadata Group::Metadata::decode(const platform::plist::Decoder& in) { return readMetadata(in); }

void Group::encode(platform::json::Encoder& out) const { write(*this, out); }
void Group::encode(platform::plist::Encoder& out) const { write(*this, out); }
Group Group::decode(const platform::json::Decoder& in) { return readGroup(in); }
Group Group::decode(const platform::plist::Decoder& in) { return readGroup(in); }

}  // namespace lattix
