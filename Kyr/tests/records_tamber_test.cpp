#include "Kyr/records/KyrRecordError.h"
#include "Kyr/records/KyrTamber.h"
#include "Kyr/records/KyrTamberNote.h"
#include "Kyr/records/KyrTamberSchemaJSON.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/json/Json.h"
#include "platform/unicode/Graphemes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kyr {
namespace {

using platform::unicode::graphemeCount;
using Note = KyrTamberNote;

platform::time::Timestamp at(const char* text) { return *platform::time::parseISO8601(text); }

const Note::Device phone{"phone", "Ada's phone", "D-1"};

Note note(std::string_view body, std::string_view title = "Groceries", std::optional<std::string> folder = {},
          std::vector<std::string> tags = {}, std::string_view owner = "Me", std::string_view noteID = "ABC") {
  return Note(noteID, title, body, std::move(folder), tags, phone, at("2025-03-01T08:15:00Z"),
              at("2025-03-02T09:00:00Z"), "h123", owner, KyrApp::nalo());
}

std::vector<std::size_t> sizes(const std::vector<std::string>& pieces) {
  std::vector<std::size_t> result;
  for (const auto& piece : pieces) result.push_back(graphemeCount(piece));
  return result;
}

TEST(Tamber, StableHashAndNoteIdentifiers) {
  EXPECT_EQ(KyrTamber::stableHash(""), "cbf29ce484222325");
  EXPECT_EQ(KyrTamber::stableHash("abc"), "e71fa2190541574b");
  EXPECT_EQ(KyrTamber::stableHash("\xC3\xA9"), "0ac21707b7181e01") << "over the UTF-8 bytes";

  const std::string recordID = KyrTamber::stableHash("me|abc");
  EXPECT_EQ(KyrTamber::noteRecordID("ABC", "Me"), recordID);
  EXPECT_EQ(KyrTamber::noteDocumentID("abc", "ME"), "tamber/note/" + recordID);
  EXPECT_EQ(KyrTamber::groupID("Me"), "tamber-me");
  EXPECT_EQ(KyrTamber::group("ME"), (KyrRecord::Group{"me", "Tamber"}));

  for (const char* owner : {"Me", "ME"}) {
    const Note n = note("body", "t", {}, {}, owner);
    EXPECT_EQ(n.recordID(), recordID);
    EXPECT_EQ(n.noteID(), "abc");
    EXPECT_EQ(n.group(), (KyrRecord::Group{"me", "Tamber"}));
    const KyrDocument document = n.document(KyrTamber::app(), at("2025-03-03T00:00:00Z"));
    EXPECT_EQ(document.documentID(), "tamber/note/" + recordID);
    EXPECT_EQ(document.wireGroupID(), "tamber-me");
  }
}

TEST(Tamber, NotesAreNormalisedWithACardFirst) {
  const Note full = note("Milk\nEggs", " Groceries \n", std::optional<std::string>(" Home "), {" a ", "", " ", "b"});
  EXPECT_EQ(full.title(), "Groceries");
  EXPECT_EQ(full.folder(), "Home");
  EXPECT_EQ(full.tags(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(full.texts(), (std::vector<std::string>{"Note: Groceries\nWritten on: Ada's phone\nWritten: "
                                                    "2025-03-01T08:15:00Z\nFolder: Home\nTags: a, b",
                                                    "Milk\nEggs"}));
  EXPECT_EQ(full.text(), full.texts()[0] + "\n\n" + full.texts()[1]);
  EXPECT_EQ(full.source(), (KyrRecord::Source{"tamber", "abc"}));

  const Note untitled = note("First line\n\nsecond", " \n\t ", std::optional<std::string>("  "));
  EXPECT_EQ(untitled.title(), "First line second");
  EXPECT_FALSE(untitled.folder());
  EXPECT_EQ(untitled.texts()[0], "Note: Untitled\nWritten on: Ada's phone\nWritten: 2025-03-01T08:15:00Z");

  const Note longBody = note(std::string(100, 'x'), "");
  EXPECT_EQ(longBody.title(), std::string(80, 'x') + "\u2026");
  EXPECT_EQ(graphemeCount(longBody.title()), 81u);

  const Note empty = note("", "");
  EXPECT_EQ(empty.title(), "");
  EXPECT_EQ(empty.characters(), 0);
  EXPECT_EQ(empty.texts().size(), 1u);

  const Note crlf = note("One.\r\n\r\nTwo\r\nthree");
  EXPECT_EQ(crlf.texts(), note("One.\n\nTwo\nthree").texts());
  EXPECT_EQ(crlf.characters(), 15);
}

TEST(Tamber, ClipJoinsLinesAndCutsToTheLimit) {
  EXPECT_EQ(Note::clip("\n\na \r\n\u2028b\rc\n", 80), "a  b c");
  EXPECT_EQ(Note::clip("abcdef", 3), "abc\u2026");
  EXPECT_EQ(Note::clip("abc", 3), "abc");
  EXPECT_EQ(Note::clip("e\xCC\x81" "bc", 1), "e\xCC\x81\u2026");
}

TEST(Tamber, SplitCutsAtSentenceEndsThenSpacesThenHard) {
  std::string sentences;
  while (graphemeCount(sentences) < 3000) sentences += "Word word word word word word word. ";
  for (const auto& piece : Note::split(sentences, 1200)) {
    EXPECT_LE(graphemeCount(piece), 1200u);
    EXPECT_EQ(piece.back(), '.');
  }
  std::string words;
  while (words.size() < 3000) words += "word ";
  const auto byWords = Note::split(words, 1200);
  EXPECT_EQ(sizes(byWords), (std::vector<std::size_t>{1199, 1199, 599}));
  EXPECT_EQ(sizes(Note::split(std::string(3000, 'x'), 1200)), (std::vector<std::size_t>{1200, 1200, 600}));
  EXPECT_EQ(Note::split("  short \t", 1200), std::vector<std::string>{"short"});
  EXPECT_TRUE(Note::split(" \t ", 1200).empty());

  // The cut falls right after "." and before a line break: split trims only
  // white space, so the next piece starts with that line break.
  EXPECT_EQ(Note::split("Aaaa.\nbbb ccc", 6), (std::vector<std::string>{"Aaaa.", "\nbbb", "ccc"}));
}

TEST(Tamber, PackSharesChunksAndKeepsTheFirst400) {
  EXPECT_EQ(Note::pack("One.\n\n\n\nTwo.", 1200), std::vector<std::string>{"One.\n\nTwo."});
  const std::string a(700, 'a'), b(499, 'b'), c(498, 'c');
  EXPECT_EQ(sizes(Note::pack(a + "\n\n" + b, 1200)), (std::vector<std::size_t>{700, 499}));
  EXPECT_EQ(sizes(Note::pack(a + "\n\n" + c, 1200)), (std::vector<std::size_t>{1200}));

  std::string body;
  for (int i = 0; i < 401; ++i) body += std::string(1000, 'x') + "\n\n";
  const Note large = note(body);
  EXPECT_EQ(large.texts().size(), 401u);
  EXPECT_EQ(large.characters(), static_cast<std::int64_t>(graphemeCount(body)));
}

TEST(Tamber, TheJsonFormIsThePayloadAndDecodesAsItStands) {
  const Note original = note("Body", "Title", std::optional<std::string>("Inbox"), {"x"});
  const KyrRecord envelope = original.envelope(KyrTamber::app(), at("2025-03-03T00:00:00Z"));
  EXPECT_EQ(envelope.app, KyrApp::tamber());
  EXPECT_EQ(envelope.kind, KyrRecord::Kind::note());
  EXPECT_EQ(envelope.title, "Title");
  EXPECT_EQ(platform::json::encode(*envelope.payload, KyrJSONValue::encoder()),
            R"({"characters":4,"contentHash":"h123","createdAt":"2025-03-01T08:15:00Z",)"
            R"("device":{"id":"D-1","kind":"phone","name":"Ada's phone"},"filedBy":"nalo","folder":"Inbox",)"
            R"("format":"tamber-note/1","noteID":"abc","tags":["x"],"updatedAt":"2025-03-02T09:00:00Z"})");

  const auto back = envelope.value<Note>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recordID(), "");
  EXPECT_EQ(back->title(), "");
  EXPECT_TRUE(back->texts().empty());
  EXPECT_EQ(back->group(), Note::staticGroup());
  EXPECT_EQ(back->noteID(), "abc");
  EXPECT_EQ(back->folder(), "Inbox");
  EXPECT_EQ(back->device(), phone);
  EXPECT_NE(*back, original);

  EXPECT_THROW(platform::json::decode<Note>(R"({"format":"f","noteID":"n","tags":[],"device":{"kind":"p","name":"n"},)"
                                            R"("createdAt":"2025-03-01T08:15:00Z","updatedAt":"2025-03-01T08:15:00Z",)"
                                            R"("contentHash":"","characters":0,"filedBy":"nalo"})",
                                            KyrJSONValue::decoder()),
               platform::json::DecodeError);
  EXPECT_THROW(KyrJSONValue(KyrJSONValue::Object{{"filedBy", "Nalo"}}).decode<Note>(), platform::json::DecodeError);

  // An owner whose lower-cased form is no group id fails the record, not the note.
  EXPECT_THROW(note("b", "t", {}, {}, "").envelope(KyrTamber::app(), {}), KyrRecordError);
}

TEST(TamberSchema, IsSortedPrettyJsonWithOneFinalLineFeed) {
  const std::string json = KyrTamberSchemaJSON::noteJSON();
  ASSERT_GE(json.size(), 2u);
  EXPECT_EQ(json.back(), '\n');
  EXPECT_NE(json[json.size() - 2], '\n');
  // The root object's keys, at two spaces of indentation, come sorted.
  std::vector<std::string> rootKeys;
  for (std::size_t line = json.find("\n  \""); line != std::string::npos; line = json.find("\n  \"", line + 1)) {
    rootKeys.push_back(json.substr(line + 4, json.find('"', line + 4) - line - 4));
  }
  EXPECT_EQ(rootKeys, (std::vector<std::string>{"$defs", "$id", "$schema", "description", "properties", "required",
                                                "title", "type"}));
  EXPECT_NE(json.find("\"#/$defs/note\""), std::string::npos) << "slashes unescaped";

  const KyrJSONValue schema = KyrTamberSchemaJSON::note();
  const auto& root = *schema.as<KyrJSONValue::Object>();
  EXPECT_EQ(root.at("$schema"), KyrJSONValue("https://json-schema.org/draft/2020-12/schema"));
  const auto& payload = *root.at("$defs").as<KyrJSONValue::Object>()->at("note").as<KyrJSONValue::Object>();
  const auto& required = *payload.at("required").as<KyrJSONValue::Array>();
  for (const auto& [name, property] : *payload.at("properties").as<KyrJSONValue::Object>()) {
    const bool isRequired = std::find(required.begin(), required.end(), KyrJSONValue(name)) != required.end();
    EXPECT_EQ(isRequired, name != "folder") << name;
  }
}

// Validates `instance` against the schema with a real draft 2020-12
// validator; the exit status of the validator (0: valid). The schema's "$id"
// is a relative reference, so the validator gets it under an absolute base
// to resolve the "#/$defs/…" references; no constraint changes.
int validate(const std::string& instance) {
  testing::TemporaryDirectory temp;
  testing::writeFile(temp / "schema.json", KyrTamberSchemaJSON::noteJSON());
  testing::writeFile(temp / "instance.json", instance);
  const std::string command =
      "/usr/bin/python3 -c 'import json, sys, jsonschema; "
      "schema = json.load(open(sys.argv[1])); schema[\"$id\"] = \"urn:kyr:\" + schema[\"$id\"]; "
      "jsonschema.Draft202012Validator(schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER).validate(json.load(open(sys.argv[2])))' " +
      (temp / "schema.json").string() + " " + (temp / "instance.json").string() + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TamberSchema, FiledNotesValidateAgainstIt) {
  if (std::system("/usr/bin/python3 -c 'import jsonschema' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-jsonschema (scripts/install-deps.sh) is not installed";
  }
  const Note filed = note("Milk\n\nEggs", "", std::optional<std::string>("Home"), {"food"});
  KyrRecord envelope = filed.envelope(KyrTamber::app(), at("2025-03-03T00:00:00Z"));
  EXPECT_EQ(validate(envelope.canonicalJSON()), 0);
  EXPECT_EQ(validate(note("x", "", {}, {}).envelope(KyrTamber::app(), {}).canonicalJSON()), 0);

  KyrRecord wrongID = envelope;
  wrongID.id = "ABCDEF0123456789";
  EXPECT_NE(validate(wrongID.canonicalJSON()), 0);
  KyrRecord wrongApp = envelope;
  wrongApp.app = KyrApp::nalo();
  EXPECT_NE(validate(wrongApp.canonicalJSON()), 0);
  KyrRecord negative = envelope;
  auto payload = *negative.payload->as<KyrJSONValue::Object>();
  payload["characters"] = -1;
  negative.payload = KyrJSONValue(payload);
  EXPECT_NE(validate(negative.canonicalJSON()), 0);
}

}  // namespace
}  // namespace kyr
