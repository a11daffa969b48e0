#include "Kyr/records/KyrRecord.h"

#include "Kyr/records/KyrRecordError.h"
#include "platform/json/Json.h"

namespace kyr {
namespace {

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isRecordIDByte(char c) {
  return isLowerOrDigit(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == ':' || c == '_' || c == '@';
}

bool isGroupIDByte(char c) { return isLowerOrDigit(c) || c == '-' || c == '.' || c == '_'; }

template <class Allowed>
bool follows(std::string_view text, std::size_t maximum, Allowed allowed) {
  if (text.empty() || text.size() > maximum) return false;
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

bool KyrRecord::Kind::isValid(std::string_view rawValue) noexcept {
  return follows(rawValue, 32, [](char c) { return isLowerOrDigit(c) || c == '-'; }) && rawValue.front() >= 'a' &&
         rawValue.front() <= 'z';
}

std::optional<KyrRecord::Kind> KyrRecord::Kind::fromRawValue(std::string_view rawValue) {
  if (!isValid(rawValue)) return std::nullopt;
  return Kind(Unchecked{}, std::string(rawValue));
}

const KyrRecord::Kind& KyrRecord::Kind::note() {
  static const Kind kind("note");
  return kind;
}

const KyrRecord::Kind& KyrRecord::Kind::document() {
  static const Kind kind("document");
  return kind;
}

const KyrRecord::Kind& KyrRecord::Kind::memory() {
  static const Kind kind("memory");
  return kind;
}

const KyrRecord::Kind& KyrRecord::Kind::event() {
  static const Kind kind("event");
  return kind;
}

const KyrRecord::Kind& KyrRecord::Kind::image() {
  static const Kind kind("image");
  return kind;
}

KyrRecord::Kind KyrRecord::Kind::decode(const platform::json::Decoder& in) {
  std::string rawValue = in.string();
  if (!isValid(rawValue)) in.failCorrupted("\"" + rawValue + "\" is not a record kind");
  return Kind(Unchecked{}, std::move(rawValue));
}

const KyrRecord::MediaType& KyrRecord::MediaType::text() {
  static const MediaType type("text");
  return type;
}

const KyrRecord::MediaType& KyrRecord::MediaType::code() {
  static const MediaType type("code");
  return type;
}

const KyrRecord::MediaType& KyrRecord::MediaType::image() {
  static const MediaType type("image");
  return type;
}

KyrRecord::Image::Image(std::string sha256, std::int64_t width, std::int64_t height,
                        std::optional<std::string> mimeType, std::optional<std::string> location,
                        std::optional<platform::time::Timestamp> capturedAt)
    : sha256(std::move(sha256)),
      width(width),
      height(height),
      mimeType(std::move(mimeType)),
      location(std::move(location)),
      capturedAt(capturedAt ? std::optional(platform::time::wholeSeconds(*capturedAt)) : std::nullopt) {}

KyrRecord::KyrRecord(KyrApp app, std::string id, Kind kind, std::string title, Group group, Source source,
                     std::vector<std::string> tags, std::optional<std::string> supersedes, MediaType mediaType,
                     platform::time::Timestamp rememberedAt, std::optional<KyrJSONValue> payload,
                     std::optional<Image> image, std::optional<Verified> verified)
    : format(currentFormat),
      app(std::move(app)),
      id(std::move(id)),
      kind(std::move(kind)),
      title(std::move(title)),
      group(std::move(group)),
      source(std::move(source)),
      tags(std::move(tags)),
      supersedes(std::move(supersedes)),
      mediaType(std::move(mediaType)),
      rememberedAt(platform::time::wholeSeconds(rememberedAt)),
      payload(std::move(payload)),
      image(std::move(image)),
      verified(std::move(verified)) {}

void KyrRecord::validate() const {
  if (!isValidID(id)) throw KyrRecordError::invalidID(id);
  if (supersedes && !isValidID(*supersedes)) throw KyrRecordError::invalidID(*supersedes);
  if (!kind.isValid()) throw KyrRecordError::invalidKind(kind.rawValue());
  if (!isValidGroupID(group.id)) throw KyrRecordError::invalidGroup(group.id);
}

bool KyrRecord::isValidID(std::string_view id) noexcept { return follows(id, 128, isRecordIDByte); }

bool KyrRecord::isValidGroupID(std::string_view groupID) noexcept { return follows(groupID, 64, isGroupIDByte); }

std::string KyrRecord::documentID(const KyrApp& app, const Kind& kind, std::string_view id) {
  return app.rawValue() + "/" + kind.rawValue() + "/" + std::string(id);
}

std::string KyrRecord::groupID(const KyrApp& app, std::string_view group) {
  return app.rawValue() + "-" + std::string(group);
}

std::optional<KyrRecord::DocumentIDParts> KyrRecord::parseDocumentID(std::string_view documentID) {
  const auto first = documentID.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = documentID.find('/', first + 1);
  if (second == std::string_view::npos || documentID.find('/', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  auto app = KyrApp::fromRawValue(documentID.substr(0, first));
  auto kind = Kind::fromRawValue(documentID.substr(first + 1, second - first - 1));
  const std::string_view id = documentID.substr(second + 1);
  if (!app || !kind || !isValidID(id)) return std::nullopt;
  return DocumentIDParts{std::move(*app), std::move(*kind), std::string(id)};
}

std::optional<KyrRecord::GroupIDParts> KyrRecord::parseGroupID(std::string_view groupID) {
  const auto hyphen = groupID.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  auto app = KyrApp::fromRawValue(groupID.substr(0, hyphen));
  const std::string_view group = groupID.substr(hyphen + 1);
  if (!app || group.empty()) return std::nullopt;
  return GroupIDParts{std::move(*app), std::string(group)};
}

std::string KyrRecord::canonicalJSON() const { return platform::json::encode(*this, KyrJSONValue::encoder()); }

std::optional<KyrRecord> KyrRecord::decode(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  try {
    auto record = platform::json::decode<KyrRecord>(bytes, KyrJSONValue::decoder());
    if (record.format != currentFormat) return std::nullopt;
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kyr
