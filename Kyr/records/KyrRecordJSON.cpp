// The JSON form of the record envelope and its nested values.
#include "Kyr/records/KyrRecord.h"

#include "platform/json/Errors.h"

#include <initializer_list>

namespace kyr {
namespace {

using platform::json::Decoder;
using platform::json::KeyedDecoder;
using platform::time::Timestamp;

// The value under the first of `keys` that is present and not null.
std::optional<Decoder> firstPresent(const KeyedDecoder& object, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    auto value = object.find(key);
    if (value && !value->isNull()) return value;
  }
  return std::nullopt;
}

// The first counting key read as T; later keys are not consulted even when
// its value does not read.
template <class T>
std::optional<T> read(const KeyedDecoder& object, std::initializer_list<std::string_view> keys) {
  if (auto value = firstPresent(object, keys)) return value->template decode<T>();
  return std::nullopt;
}

template <class T>
T read(const KeyedDecoder& object, std::string_view key, T fallback) {
  return read<T>(object, {key}).value_or(std::move(fallback));
}

// An RFC 3339 date-time, with or without a fraction of a second, floored to
// whole seconds.
std::optional<Timestamp> parseRFC3339(std::string_view text) {
  if (auto moment = platform::time::parseISO8601(text)) return moment;
  constexpr std::size_t fractionStart = 19;  // after "YYYY-MM-DDTHH:MM:SS"
  if (text.size() <= fractionStart + 1 || text[fractionStart] != '.') return std::nullopt;
  std::size_t end = fractionStart + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == fractionStart + 1) return std::nullopt;
  // The instant lies within the whole second that precedes the fraction.
  return platform::time::parseISO8601(std::string(text.substr(0, fractionStart)) + std::string(text.substr(end)));
}

std::optional<Timestamp> readDate(const KeyedDecoder& object, std::initializer_list<std::string_view> keys) {
  auto value = firstPresent(object, keys);
  if (!value) return std::nullopt;
  const std::string text = value->string();
  auto moment = parseRFC3339(text);
  if (!moment) value->failCorrupted("\"" + text + "\" is not an RFC 3339 timestamp");
  return platform::time::wholeSeconds(*moment);
}

void writeDate(platform::json::KeyedEncoder& object, std::string_view key, Timestamp moment) {
  object.member(key).string(platform::time::formatISO8601(moment));
}

}  // namespace

void KyrRecord::Group::encode(platform::json::Encoder& out) const { out.object().field("id", id).field("label", label); }

KyrRecord::Group KyrRecord::Group::decode(const Decoder& in) {
  const auto object = in.object();
  return {read<std::string>(object, "id", ""), read<std::string>(object, "label", "")};
}

void KyrRecord::Source::encode(platform::json::Encoder& out) const {
  out.object().field("kind", kind).field("ref", ref);
}

KyrRecord::Source KyrRecord::Source::decode(const Decoder& in) {
  const auto object = in.object();
  return {read<std::string>(object, "kind", ""), read<std::string>(object, {"ref"})};
}

void KyrRecord::Entity::encode(platform::json::Encoder& out) const {
  out.object().field("name", name).field("kind", kind);
}

KyrRecord::Entity KyrRecord::Entity::decode(const Decoder& in) {
  const auto object = in.object();
  return {object.required<std::string>("name"), object.required<std::string>("kind")};
}

void KyrRecord::Relationship::encode(platform::json::Encoder& out) const {
  out.object().field("subject", subject).field("predicate", predicate).field("object", object);
}

KyrRecord::Relationship KyrRecord::Relationship::decode(const Decoder& in) {
  const auto members = in.object();
  return {members.required<std::string>("subject"), members.required<std::string>("predicate"),
          members.required<std::string>("object")};
}

void KyrRecord::Image::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("sha256", sha256).field("width", width).field("height", height).field("mimeType", mimeType);
  object.field("location", location);
  if (capturedAt) writeDate(object, "capturedAt", *capturedAt);
}

KyrRecord::Image KyrRecord::Image::decode(const Decoder& in) {
  const auto object = in.object();
  return Image(read<std::string>(object, "sha256", ""), read<std::int64_t>(object, "width", 0),
               read<std::int64_t>(object, "height", 0), read<std::string>(object, {"mimeType", "mime_type"}),
               read<std::string>(object, {"location"}), readDate(object, {"capturedAt", "captured_at"}));
}

void KyrRecord::Verified::encode(platform::json::Encoder& out) const {
  out.object().field("record", record).field("seal", seal);
}

KyrRecord::Verified KyrRecord::Verified::decode(const Decoder& in) {
  const auto object = in.object();
  return {read<std::string>(object, "record", ""), read<std::string>(object, "seal", "")};
}

void KyrRecord::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("format", format)
      .field("app", app)
      .field("id", id)
      .field("kind", kind)
      .field("title", title)
      .field("group", group)
      .field("source", source)
      .field("tags", tags)
      .field("supersedes", supersedes)
      .field("mediaType", mediaType);
  writeDate(object, "rememberedAt", rememberedAt);
  object.field("payload", payload).field("image", image).field("verified", verified);
}

KyrRecord KyrRecord::decode(const Decoder& in) {
  const auto object = in.object();
  std::string format = read<std::string>(object, "format", "");
  const std::string appName = read<std::string>(object, "app", "");
  auto app = KyrApp::fromRawValue(appName);
  std::string id = read<std::string>(object, "id", "");
  std::string kind = read<std::string>(object, "kind", "");
  std::string title = read<std::string>(object, "title", "");
  Group group = read<Group>(object, "group", Group{});
  Source source = read<Source>(object, "source", Source{});
  auto tags = read<std::vector<std::string>>(object, "tags", {});
  auto supersedes = read<std::string>(object, {"supersedes"});
  std::string mediaType = read<std::string>(object, {"mediaType", "media_type"}).value_or("");
  const Timestamp rememberedAt = readDate(object, {"rememberedAt", "remembered_at"}).value_or(Timestamp{});
  auto payload = read<KyrJSONValue>(object, {"payload"});
  if (payload && payload->isNull()) payload.reset();
  auto image = read<Image>(object, {"image"});
  auto verified = read<Verified>(object, {"verified"});
  if (!app) {
    const std::string description = "\"" + appName + "\" is not an app name";
    if (auto member = object.find("app")) member->failCorrupted(description);
    const std::string base = object.decoder().codingPath();
    throw platform::json::DecodeError::dataCorrupted(base.empty() ? "app" : base + ".app", description);
  }
  KyrRecord record(std::move(*app), std::move(id), Kind(Kind::Unchecked{}, std::move(kind)), std::move(title),
                   std::move(group), std::move(source), std::move(tags), std::move(supersedes),
                   mediaType.empty() ? MediaType::text() : MediaType(std::move(mediaType)), rememberedAt,
                   std::move(payload), std::move(image), std::move(verified));
  record.format = std::move(format);
  return record;
}

}  // namespace kyr
