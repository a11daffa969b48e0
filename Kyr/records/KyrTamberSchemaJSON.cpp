#include "Kyr/records/KyrTamberSchemaJSON.h"

#include "Kyr/records/KyrTamber.h"
#include "Kyr/records/KyrTamberNote.h"
#include "platform/json/Json.h"

namespace kyr {
namespace {

using Object = KyrJSONValue::Object;

KyrJSONValue described(std::string description) {
  return Object{{"type", "string"}, {"description", std::move(description)}};
}

KyrJSONValue constant(std::string value) { return Object{{"const", std::move(value)}}; }

}  // namespace

const KyrJSONValue& KyrTamberSchemaJSON::string() {
  static const KyrJSONValue fragment(Object{{"type", "string"}});
  return fragment;
}

const KyrJSONValue& KyrTamberSchemaJSON::dateTime() {
  static const KyrJSONValue fragment(Object{{"type", "string"}, {"format", "date-time"}});
  return fragment;
}

KyrJSONValue KyrTamberSchemaJSON::strings(const std::vector<std::string>& values) {
  KyrJSONValue::Array array;
  for (const auto& value : values) array.emplace_back(value);
  return array;
}

KyrJSONValue KyrTamberSchemaJSON::note() {
  const std::string& app = KyrTamber::app().rawValue();
  const KyrJSONValue noteDefinition = Object{
      {"type", "object"},
      {"required", strings({"format", "noteID", "tags", "device", "createdAt", "updatedAt", "contentHash",
                            "characters", "filedBy"})},
      {"properties",
       Object{
           {"format", constant(std::string(KyrTamberNote::currentFormat))},
           {"noteID", described("the note's own id on the device, lowercased")},
           {"folder", described("the device's folder for it; a field, never a group")},
           {"tags", Object{{"type", "array"}, {"items", string()}}},
           {"device", Object{{"$ref", "#/$defs/device"}}},
           {"createdAt", dateTime()},
           {"updatedAt", dateTime()},
           {"contentHash", described("what the device says the note's words hash to")},
           {"characters", Object{{"type", "integer"}, {"minimum", 0}}},
           {"filedBy", described("the Mac app that received and filed it")},
       }},
  };
  const KyrJSONValue deviceDefinition = Object{
      {"type", "object"},
      {"required", strings({"kind", "name", "id"})},
      {"properties",
       Object{
           {"kind", described("what the device is: phone today")},
           {"name", string()},
           {"id", string()},
       }},
  };
  return Object{
      {"$schema", "https://json-schema.org/draft/2020-12/schema"},
      {"$id", std::string(KyrTamberNote::currentFormat)},
      {"title", "A note written on a linked device"},
      {"description",
       "An kyr-record/1 envelope in Tamber's lane: one per note and owner, in tamber-<owner>, replaced when the "
       "note changes. Its partitions are the card (Note:, Written on:, Written:, Folder:, Tags:) then the body in "
       "packed paragraphs."},
      {"type", "object"},
      {"required", strings({"format", "app", "id", "kind", "title", "group", "source", "payload"})},
      {"properties",
       Object{
           {"format", constant(std::string(KyrRecord::currentFormat))},
           {"app", constant(app)},
           {"kind", constant(KyrTamberNote::kind().rawValue())},
           {"id", Object{{"type", "string"},
                         {"pattern", "^[0-9a-f]{16}$"},
                         {"description",
                          "16 hex of FNV-1a over the owner and the note's id; the document's is tamber/note/<this>"}}},
           {"title", described("the note's title, or the first 80 characters of its body")},
           {"group", Object{{"type", "object"},
                            {"required", strings({"id", "label"})},
                            {"properties",
                             Object{{"id", described("the owner, lowercased; the wire group is tamber-<this>")},
                                    {"label", constant(KyrTamberNote::staticGroup().label)}}}}},
           {"source", Object{{"type", "object"},
                             {"required", strings({"kind", "ref"})},
                             {"properties",
                              Object{{"kind", constant(app)}, {"ref", described("the note's own id on the device")}}}}},
           {"tags", Object{{"type", "array"},
                           {"items", string()},
                           {"description", "the note's tags, each a concept a query can name"}}},
           {"payload", Object{{"$ref", "#/$defs/note"}}},
       }},
      {"$defs", Object{{"note", noteDefinition}, {"device", deviceDefinition}}},
  };
}

std::string KyrTamberSchemaJSON::noteJSON() {
  static const platform::json::WriteOptions options{.pretty = true, .sortKeys = true, .escapeSlashes = false};
  try {
    return platform::json::encode(note(), options) + "\n";
  } catch (const std::exception&) {
    return "\n";
  }
}

}  // namespace kyr
