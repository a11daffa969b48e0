#include "Kyr/records/KyrTamberNote.h"

#include "Kyr/home/Text.h"
#include "Kyr/records/KyrTamber.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Graphemes.h"

namespace kyr {
namespace {

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) result.append(separator);
    result.append(pieces[i]);
  }
  return result;
}

}  // namespace

void KyrTamberNote::Device::encode(platform::json::Encoder& out) const {
  out.object().field("kind", kind).field("name", name).field("id", id);
}

KyrTamberNote::Device KyrTamberNote::Device::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("kind"), object.required<std::string>("name"),
          object.required<std::string>("id")};
}

KyrTamberNote::KyrTamberNote(Device device, KyrApp filedBy) : device_(std::move(device)), filedBy_(std::move(filedBy)) {}

KyrTamberNote::KyrTamberNote(std::string_view noteID, std::string_view title, std::string_view body,
                             std::optional<std::string> folder, const std::vector<std::string>& tags, Device device,
                             platform::time::Timestamp createdAt, platform::time::Timestamp updatedAt,
                             std::string contentHash, std::string_view ownerID, KyrApp filedBy)
    : KyrTamberNote(std::move(device), std::move(filedBy)) {
  if (folder) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(*folder);
    if (!trimmed.empty()) folder_ = std::string(trimmed);
  }
  for (const auto& tag : tags) {
    const std::string_view trimmed = text::trimmingWhitespaceAndNewlines(tag);
    if (!trimmed.empty()) tags_.emplace_back(trimmed);
  }
  const std::string cleanedTitle(text::trimmingWhitespaceAndNewlines(title));
  recordID_ = KyrTamber::noteRecordID(noteID, ownerID);
  noteID_ = platform::unicode::lowercased(noteID);
  title_ = cleanedTitle.empty() ? clip(body, 80) : cleanedTitle;
  createdAt_ = createdAt;
  updatedAt_ = updatedAt;
  contentHash_ = std::move(contentHash);
  characters_ = static_cast<std::int64_t>(platform::unicode::graphemeCount(body));
  group_ = KyrTamber::group(ownerID);
  texts_.push_back(card(cleanedTitle, device_, createdAt_, folder_, tags_));
  auto chunks = pack(body, partitionCharacters);
  if (chunks.size() > maxPartitions) chunks.resize(maxPartitions);
  for (auto& chunk : chunks) texts_.push_back(std::move(chunk));
}

std::string KyrTamberNote::card(std::string_view title, const Device& device, platform::time::Timestamp createdAt,
                                const std::optional<std::string>& folder, const std::vector<std::string>& tags) {
  std::string card = "Note: " + (title.empty() ? std::string("Untitled") : std::string(title));
  card += "\nWritten on: " + device.name;
  card += "\nWritten: " + platform::time::formatISO8601(createdAt);
  if (folder) card += "\nFolder: " + *folder;
  if (!tags.empty()) card += "\nTags: " + joined(tags, ", ");
  return card;
}

std::string KyrTamberNote::text() const { return joined(texts_, "\n\n"); }

std::vector<KyrDocument::Partition> KyrTamberNote::partitions() const {
  std::vector<KyrDocument::Partition> partitions;
  for (const auto& text : texts_) partitions.push_back({.text = text});
  return partitions;
}

void KyrTamberNote::encode(platform::json::Encoder& out) const {
  out.object()
      .field("format", format_)
      .field("noteID", noteID_)
      .field("folder", folder_)
      .field("tags", tags_)
      .field("device", device_)
      .field("createdAt", createdAt_)
      .field("updatedAt", updatedAt_)
      .field("contentHash", contentHash_)
      .field("characters", characters_)
      .field("filedBy", filedBy_);
}

KyrTamberNote KyrTamberNote::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  auto format = object.required<std::string>("format");
  auto noteID = object.required<std::string>("noteID");
  auto tags = object.required<std::vector<std::string>>("tags");
  auto device = object.required<Device>("device");
  const auto createdAt = object.required<platform::time::Timestamp>("createdAt");
  const auto updatedAt = object.required<platform::time::Timestamp>("updatedAt");
  auto contentHash = object.required<std::string>("contentHash");
  const auto characters = object.required<std::int64_t>("characters");
  auto filedBy = object.required<KyrApp>("filedBy");
  KyrTamberNote note(std::move(device), std::move(filedBy));
  note.format_ = std::move(format);
  note.noteID_ = std::move(noteID);
  note.folder_ = object.optional<std::string>("folder");
  note.tags_ = std::move(tags);
  note.createdAt_ = createdAt;
  note.updatedAt_ = updatedAt;
  note.contentHash_ = std::move(contentHash);
  note.characters_ = characters;
  return note;
}

}  // namespace kyr
