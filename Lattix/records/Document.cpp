#include "Lattix/records/Document.h"

#include "platform/json/Json.h"

namespace lattix {
namespace {

template <class Out>
void write(const Document& document, Out& out) {
  out.object()
      .field("id", document.id)
      .field("url", document.url)
      .field("owner_id", document.ownerId)
      .field("name", document.name)
      .field("created_at", document.createdAt)
      .field("lane_id", document.laneId);
}

template <class In>
Document read(const In& in) {
  auto object = in.object();
  return {object.template required<std::string>("id"),
          object.template required<std::string>("url"),
          object.template required<std::string>("owner_id"),
          object.template optional<std::string>("name"),
          object.template required<platform::time::Timestamp>("created_at"),
          object.template required<kyr::LaneID>("lane_id")};
}

}  // namespace

void Document::encode(platform::json::Encoder& out) const { write(*this, out); }
void Document::encode(platform::plist::Encoder& out) const { write(*this, out); }
Document Document::decode(const platform::json::Decoder& in) { return read(in); }
Document Document::decode(const platform::plist::Decoder& in) { return read(in); }

}  // namespace lattix
