// A note written on the paired phone, as the Mac app that receives it files
// it in the phone app's lane.
//
// Built from what the phone sends, a note is normalised: folder and tags
// trimmed (blank ones dropped), the title trimmed or else the body's first
// 80 characters, a header card rendered, and the body cut into at most 400
// chunks of at most 1,200 characters (paragraphs packed, separated by a
// blank line). The body itself is not kept. Filed through the recordable
// defaults with KyrTamber::app(), a note becomes one "kyr-record/1" envelope
// per note and owner: its record id depends only on the owner and the note's
// id, so an edited note replaces its earlier record.
//
// Its JSON form (the envelope's payload) holds "format", "noteID",
// "folder" (when present), "tags", "device", "createdAt", "updatedAt",
// "contentHash", "characters" and "filedBy"; dates follow the coder's date
// strategy. Decoding takes values as they stand and leaves recordID, title
// and texts empty.
//
// Characters are user-perceived characters (CR LF is one). A plain value;
// safe to copy and use from any thread.
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/records/KyrRecord.h"
#include "Kyr/records/KyrRecordable.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/time/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

class KyrTamberNote : public KyrRecordable<KyrTamberNote> {
 public:
  // The device that wrote a note; "phone" today.
  struct Device {
    std::string kind;
    std::string name;
    std::string id;

    void encode(platform::json::Encoder& out) const;
    static Device decode(const platform::json::Decoder& in);
    friend bool operator==(const Device&, const Device&) = default;
  };

  // The format tag of every note the stack builds.
  static constexpr std::string_view currentFormat = "tamber-note/1";
  // Most characters of one body partition, and most body partitions kept.
  static constexpr std::size_t partitionCharacters = 1200;
  static constexpr std::size_t maxPartitions = 400;

  static const KyrRecord::Kind& kind() { return KyrRecord::Kind::note(); }
  // The type's group (id "kyr-local", label "Tamber"); each note carries its
  // owner's group instead.
  static KyrRecord::Group staticGroup() { return {"kyr-local", "Tamber"}; }

  // A normalised note. Never fails.
  KyrTamberNote(std::string_view noteID, std::string_view title, std::string_view body,
                std::optional<std::string> folder, const std::vector<std::string>& tags, Device device,
                platform::time::Timestamp createdAt, platform::time::Timestamp updatedAt, std::string contentHash,
                std::string_view ownerID, KyrApp filedBy);

  // "Note: <title or Untitled>", "Written on: <device name>", "Written:
  // <createdAt, ISO 8601 UTC>", then "Folder: …" and "Tags: a, b" when
  // present; lines joined by "\n", none after the last.
  static std::string card(std::string_view title, const Device& device, platform::time::Timestamp createdAt,
                          const std::optional<std::string>& folder, const std::vector<std::string>& tags);
  // The text's lines joined by single spaces (empty lines dropped), cut to
  // `limit` characters followed by "…" when longer.
  static std::string clip(std::string_view text, std::size_t limit);
  // One paragraph in pieces of at most `limit` characters, cut after the
  // window's last sentence end, else before its last space, else hard.
  // REQUIRES: limit >= 1.
  static std::vector<std::string> split(std::string_view text, std::size_t limit);
  // A body in chunks of at most `limit` characters: CR LF made LF, the
  // paragraphs' pieces packed, separated by a blank line. REQUIRES: limit >= 1.
  static std::vector<std::string> pack(std::string_view text, std::size_t limit);

  // Stored fields.
  const std::string& format() const noexcept { return format_; }
  const std::string& recordID() const noexcept { return recordID_; }
  const std::string& noteID() const noexcept { return noteID_; }
  const std::string& title() const noexcept { return title_; }
  const std::optional<std::string>& folder() const noexcept { return folder_; }
  const std::vector<std::string>& tags() const noexcept { return tags_; }
  const Device& device() const noexcept { return device_; }
  platform::time::Timestamp createdAt() const noexcept { return createdAt_; }
  platform::time::Timestamp updatedAt() const noexcept { return updatedAt_; }
  const std::string& contentHash() const noexcept { return contentHash_; }
  std::int64_t characters() const noexcept { return characters_; }
  const KyrApp& filedBy() const noexcept { return filedBy_; }
  const std::vector<std::string>& texts() const noexcept { return texts_; }
  const KyrRecord::Group& group() const noexcept { return group_; }
  const std::optional<KyrRecord::Verified>& verified() const noexcept { return verified_; }

  void setFormat(std::string format) { format_ = std::move(format); }
  void setRecordID(std::string recordID) { recordID_ = std::move(recordID); }
  void setNoteID(std::string noteID) { noteID_ = std::move(noteID); }
  void setTitle(std::string title) { title_ = std::move(title); }
  void setFolder(std::optional<std::string> folder) { folder_ = std::move(folder); }
  void setTags(std::vector<std::string> tags) { tags_ = std::move(tags); }
  void setDevice(Device device) { device_ = std::move(device); }
  void setCreatedAt(platform::time::Timestamp createdAt) { createdAt_ = createdAt; }
  void setUpdatedAt(platform::time::Timestamp updatedAt) { updatedAt_ = updatedAt; }
  void setContentHash(std::string contentHash) { contentHash_ = std::move(contentHash); }
  void setCharacters(std::int64_t characters) { characters_ = characters; }
  void setFiledBy(KyrApp filedBy) { filedBy_ = std::move(filedBy); }
  void setTexts(std::vector<std::string> texts) { texts_ = std::move(texts); }
  void setGroup(KyrRecord::Group group) { group_ = std::move(group); }
  void setVerified(std::optional<KyrRecord::Verified> verified) { verified_ = std::move(verified); }

  // Recordable answers beyond the stored fields: the texts joined by a blank
  // line, kind "tamber" with the note's id as source, one partition per text.
  std::string text() const;
  KyrRecord::Source source() const { return {"tamber", noteID_}; }
  std::vector<KyrDocument::Partition> partitions() const;

  void encode(platform::json::Encoder& out) const;
  static KyrTamberNote decode(const platform::json::Decoder& in);

  friend bool operator==(const KyrTamberNote&, const KyrTamberNote&) = default;

 private:
  KyrTamberNote(Device device, KyrApp filedBy);

  std::string format_{currentFormat};
  std::string recordID_;
  std::string noteID_;
  std::string title_;
  std::optional<std::string> folder_;
  std::vector<std::string> tags_;
  Device device_;
  platform::time::Timestamp createdAt_;
  platform::time::Timestamp updatedAt_;
  std::string contentHash_;
  std::int64_t characters_ = 0;
  KyrApp filedBy_;
  std::vector<std::string> texts_;
  KyrRecord::Group group_ = staticGroup();
  std::optional<KyrRecord::Verified> verified_;
};

}  // namespace kyr
