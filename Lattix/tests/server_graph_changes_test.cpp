// Corrections to the knowledge graph over the real service: renaming,
// merging, re-kinding and deleting entities, deleting relationships and
// re-extracting a document, who may change what on a shared stack, and that
// the changes last.

#include "Lattix/store/Database.h"
#include "Lattix/testing/ServerNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace lattix {
namespace {

using nlohmann::json;

class GraphChanges : public e2e::ServerNode {
 protected:
  // A filing of one text with the entities named (kind "person") and the
  // relationships given as [subject, predicate, object].
  static std::string filing(const std::string& text, const std::vector<std::string>& entities,
                            const std::vector<std::array<std::string, 3>>& relations = {}) {
    json entityList = json::array();
    for (const auto& name : entities) entityList.push_back({{"name", name}, {"kind", "person"}});
    json relationList = json::array();
    for (const auto& [subject, predicate, object] : relations) {
      relationList.push_back({{"subject", subject}, {"predicate", predicate}, {"object", object}});
    }
    return json{{"inputs", {text}},
                {"lattix", {{"owner_id", "o"}}},
                {"entities", {entityList}},
                {"relationships", {relationList}}}
        .dump();
  }

  // The whole graph as the stack (or anyone on an open stack) sees it.
  json graph() { return answer("/v1/graph", R"({"lattix":{"owner_id":"o"},"limit":1000})", asStack()); }

  static bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
  }

  std::optional<json> entityNamed(const std::string& name) {
    const auto view = graph();
    for (const auto& entity : view["entities"]) {
      if (sameName(entity["name"].get<std::string>(), name)) return entity;
    }
    return std::nullopt;
  }
  std::string idOf(const std::string& name) {
    const auto entity = entityNamed(name);
    return entity ? (*entity)["id"].get<std::string>() : "missing " + name;
  }

  std::vector<json> relationships() {
    const auto view = graph();
    return {view["relationships"].begin(), view["relationships"].end()};
  }

  json change(const std::string& path, const json& body, const http::HeaderFields& headers = {}) {
    return answer("/v1/graph/" + path, body.dump(), headers);
  }
};

TEST_F(GraphChanges, RefusesMissingNamesAndKindsAndBodiesThatDoNotDecode) {
  start();
  const struct {
    const char* path;
    const char* body;
    std::optional<std::string> message;  // nothing: the decoder's
  } cases[] = {
      {"entity/rename", R"({"id":"1"})", "Provide 'name'."},
      {"entity/rename", R"({"id":"1","name":""})", "Provide 'name'."},
      {"entity/set-kind", R"({"id":"1","name":"x"})", "Provide 'kind'."},
      {"entity/set-kind", R"({"id":"1","kind":""})", "Provide 'kind'."},
      {"entity/rename", R"({"name":"x"})", std::nullopt},
      {"entity/merge", R"({"from":"1"})", std::nullopt},
      {"entity/delete", R"({"id":7})", std::nullopt},
      {"relationship/delete", "{}", std::nullopt},
      {"re-extract", R"({"document_id":"d"})", std::nullopt},
      {"re-extract", "not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const auto reply = post("/v1/graph/" + std::string(c.path), c.body);
    EXPECT_EQ(reply.status, 400);
    if (c.message) {
      EXPECT_EQ(refusal(reply), *c.message);
    }
  }
}

TEST_F(GraphChanges, AnOpenStackChangesTheGraphAndTheChangesLast) {
  start();
  file(filing("Ada designed the engine.", {"Ada", "Engine"}, {{"Ada", "designed", "Engine"}}), {}, 1);
  file(filing("The countess wrote notes.", {"Countess", "Notes"}), {}, 2);

  // Unknown entities: nothing to rename, merge or re-kind; nothing to delete.
  EXPECT_EQ(change("entity/rename", {{"id", "404"}, {"name", "Nobody"}}), json::parse(R"({"success":false})"));
  EXPECT_EQ(change("entity/merge", {{"from", "404"}, {"into", "405"}}), json::parse(R"({"success":false})"));
  EXPECT_EQ(change("entity/set-kind", {{"id", "404"}, {"kind", "ghost"}}), json::parse(R"({"success":false})"));
  EXPECT_EQ(change("entity/delete", {{"id", "404"}}), json::parse(R"({"success":true})"));
  EXPECT_EQ(change("relationship/delete", {{"id", "404"}}), json::parse(R"({"success":true})"));

  const auto renamed = change("entity/rename", {{"id", idOf("Ada")}, {"name", "Ada Lovelace"}});
  EXPECT_EQ(renamed["success"], true);
  ASSERT_TRUE(renamed.contains("surviving_id"));
  const auto ada = entityNamed("Ada Lovelace");
  ASSERT_TRUE(ada) << graph();
  EXPECT_EQ((*ada)["id"], renamed["surviving_id"]);
  EXPECT_FALSE(entityNamed("Ada"));

  // The kind is part of an entity's id.
  const auto rekinded = change("entity/set-kind", {{"id", (*ada)["id"]}, {"kind", "mathematician"}});
  EXPECT_EQ(rekinded["success"], true);
  const auto lovelace = entityNamed("Ada Lovelace");
  ASSERT_TRUE(lovelace);
  EXPECT_EQ((*lovelace)["kind"], "mathematician");
  EXPECT_EQ((*lovelace)["id"], rekinded["surviving_id"]);

  const auto merged = change("entity/merge", {{"from", idOf("Countess")}, {"into", (*lovelace)["id"]}});
  EXPECT_EQ(merged, (json{{"success", true}, {"surviving_id", (*lovelace)["id"]}}));
  EXPECT_FALSE(entityNamed("Countess"));
  EXPECT_EQ((*entityNamed("Ada Lovelace"))["document_ids"].size(), 2u);

  const auto designed = relationships();
  ASSERT_EQ(designed.size(), 1u) << graph();
  EXPECT_EQ(change("relationship/delete", {{"id", designed[0]["id"]}}), json::parse(R"({"success":true})"));
  EXPECT_TRUE(relationships().empty());
  EXPECT_EQ(change("entity/delete", {{"id", idOf("Engine")}}), json::parse(R"({"success":true})"));
  EXPECT_FALSE(entityNamed("Engine"));

  restart();
  EXPECT_EQ((*entityNamed("Ada Lovelace"))["kind"], "mathematician");
  EXPECT_FALSE(entityNamed("Countess"));
  EXPECT_FALSE(entityNamed("Engine"));
  EXPECT_TRUE(relationships().empty());
}

TEST_F(GraphChanges, ReExtractionRebuildsAStoredDocumentsGraph) {
  start();
  file(R"({"inputs":["Grace Hopper built the compiler at Harvard."],"lattix":{"owner_id":"o"}})", {}, 1);
  const std::string documentId = Database::computeHash({"Grace Hopper built the compiler at Harvard."});

  const auto extracted = change("re-extract", {{"document_id", documentId}, {"lattix", {{"owner_id", "o"}}}});
  EXPECT_EQ(extracted["success"], true) << extracted;
  ASSERT_TRUE(extracted.contains("entity_count")) << extracted;
  EXPECT_GT(extracted["entity_count"].get<std::int64_t>(), 0);
  EXPECT_FALSE(extracted.contains("surviving_id"));

  EXPECT_EQ(change("re-extract", {{"document_id", "never-filed"}, {"lattix", {{"owner_id", "o"}}}}),
            json::parse(R"({"success":false})"));
}

TEST_F(GraphChanges, OnASharedStackAnAppChangesOnlyWhatComesFromItsOwnLane) {
  start(true);
  const auto nalo = as(kyr::KyrApp::nalo());
  const auto morvane = as(kyr::KyrApp::morvane());
  const auto ormick = as(kyr::KyrApp::ormick());
  file(filing("Nalo met Ada and Bob.", {"Ada", "Bob"}), nalo, 1);
  file(filing("Morvane saw Ada with Charles.", {"Ada", "Charles"}, {{"Ada", "met", "Charles"}}), morvane, 2);
  file(filing("Ormick heard of Ada.", {"Ada"}), ormick, 3);
  const std::string readOnlyAda = "This entity also comes from Morvane, Ormick's documents and is read-only here.";

  const auto adaRename = post("/v1/graph/entity/rename", json{{"id", idOf("Ada")}, {"name", "Ada L"}}.dump(), nalo);
  EXPECT_EQ(adaRename.status, 403);
  EXPECT_EQ(refusal(adaRename), readOnlyAda);
  const auto adaDelete = post("/v1/graph/entity/delete", json{{"id", idOf("Ada")}}.dump(), nalo);
  EXPECT_EQ(adaDelete.status, 403);
  EXPECT_EQ(refusal(adaDelete), readOnlyAda);

  const auto merge = post("/v1/graph/entity/merge", json{{"from", idOf("Bob")}, {"into", idOf("Ada")}}.dump(), nalo);
  EXPECT_EQ(merge.status, 403);
  EXPECT_EQ(refusal(merge), "One of these entities also comes from Morvane, Ormick's documents and is read-only here.");

  const auto met = relationships();
  ASSERT_EQ(met.size(), 1u);
  const auto foreignRelationship = post("/v1/graph/relationship/delete", json{{"id", met[0]["id"]}}.dump(), nalo);
  EXPECT_EQ(foreignRelationship.status, 403);
  EXPECT_EQ(refusal(foreignRelationship),
            "This relationship also comes from Morvane's documents and is read-only here.");
  EXPECT_EQ(relationships().size(), 1u);
  EXPECT_TRUE(entityNamed("Ada"));

  // What comes from the app's own lane alone is its to change.
  EXPECT_EQ(change("entity/rename", {{"id", idOf("Bob")}, {"name", "Robert"}}, nalo)["success"], true);
  EXPECT_TRUE(entityNamed("Robert"));
  EXPECT_EQ(change("entity/delete", {{"id", idOf("Charles")}}, morvane)["success"], true);
  EXPECT_FALSE(entityNamed("Charles"));

  // The stack has no lane to change anything in; a caller without a secret
  // is not let in.
  const auto nalosDocument = Database::computeHash({"Nalo met Ada and Bob."});
  for (const auto& [path, body] : std::vector<std::pair<std::string, json>>{
           {"entity/rename", {{"id", idOf("Robert")}, {"name", "Rob"}}},
           {"entity/delete", {{"id", idOf("Robert")}}},
           {"re-extract", {{"document_id", nalosDocument}, {"lattix", {{"owner_id", "o"}}}}}}) {
    SCOPED_TRACE(path);
    const auto byStack = post("/v1/graph/" + path, body.dump(), asStack());
    EXPECT_EQ(byStack.status, 403);
    EXPECT_EQ(refusal(byStack), "the stack identity has no lane of its own: file as an app");
    EXPECT_EQ(post("/v1/graph/" + path, body.dump()).status, 401);
  }
  EXPECT_TRUE(entityNamed("Robert"));

  // Another app's document is not there to re-extract.
  EXPECT_EQ(change("re-extract", {{"document_id", nalosDocument}, {"lattix", {{"owner_id", "o"}}}}, morvane),
            json::parse(R"({"success":false})"));
}

}  // namespace
}  // namespace lattix
