// The library routes over the real service: listing an owner's groups and
// the groups holding a document, switching access, and clearing a lane or
// the node, on an open and on a shared stack.

#include "Lattix/store/Database.h"
#include "Lattix/testing/ServerNode.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lattix {
namespace {

using nlohmann::json;

class LibraryRoutes : public e2e::ServerNode {
 protected:
  static std::string filing(const std::string& texts, const std::string& owner, const std::string& group) {
    return R"({"inputs":)" + texts + R"(,"lattix":{"owner_id":")" + owner + R"(","group":{"id":")" + group +
           R"(","label":")" + group + R"( label","owner_id":")" + owner + R"("}}})";
  }

  static std::vector<std::string> groupIds(const json& answer) {
    std::vector<std::string> ids;
    for (const auto& group : answer["groups"]) ids.push_back(group["id"].get<std::string>());
    return ids;
  }

  json library(const std::string& body, const http::HeaderFields& headers = {}) {
    return answer("/v1/library", body, headers);
  }
  json holding(const std::string& documentText, const http::HeaderFields& headers = {}) {
    return answer("/v1/library/document",
                  R"({"document_id":")" + Database::computeHash({documentText}) + R"("})", headers);
  }
};

TEST_F(LibraryRoutes, AnOpenStackListsGroupsSwitchesAccessAndClearsTheWholeNode) {
  start();
  file(filing(R"(["alpha beta","gamma delta"])", "owner-a", "notes"), {}, 2);
  file(filing(R"(["epsilon zeta"])", "owner-b", "recipes"), {}, 3);

  const auto own = library(R"({"owner_id":"owner-a"})");
  ASSERT_EQ(groupIds(own), std::vector<std::string>{"notes"});
  const auto& notes = own["groups"][0];
  EXPECT_EQ(notes["label"], "notes label");
  EXPECT_EQ(notes["owner_id"], "owner-a");
  ASSERT_EQ(notes["documents"].size(), 2u);
  for (const auto& document : notes["documents"]) {
    EXPECT_EQ(document["owner_id"], "owner-a");
    EXPECT_TRUE(document.contains("created_at") && document.contains("lane_id") && document.contains("url"));
  }
  EXPECT_EQ(library(R"({"owner_id":"owner-a","include_available":false})"), own);
  EXPECT_EQ(library(R"({"owner_id":"owner-a","include_available":true})"), own);
  EXPECT_EQ(library(R"({"owner_id":"nobody"})"), json::parse(R"({"groups":[]})"));

  // Only the owner switches a group's access.
  EXPECT_EQ(answer("/v1/library/access", R"({"owner_id":"owner-a","group_id":"recipes","access":"available"})"),
            json::parse(R"({"updated":false,"access":"available"})"));
  EXPECT_EQ(answer("/v1/library/access", R"({"owner_id":"owner-b","group_id":"recipes","access":"available"})"),
            json::parse(R"({"updated":true,"access":"available"})"));
  EXPECT_EQ(answer("/v1/library/access", R"({"owner_id":"owner-a","group_id":"notes","access":"available"})"),
            json::parse(R"({"updated":true,"access":"available"})"));
  EXPECT_EQ(answer("/v1/library/access",
                   R"({"owner_id":"owner-a","document_id":")" + Database::computeHash({"alpha beta"}) +
                       R"(","access":"restricted"})"),
            json::parse(R"({"updated":true,"access":"restricted"})"));

  // The owner's own available group keeps its place in front, listed once.
  const auto withAvailable = library(R"({"owner_id":"owner-a","include_available":true})");
  EXPECT_EQ(groupIds(withAvailable), (std::vector<std::string>{"notes", "recipes"}));
  EXPECT_EQ(withAvailable["groups"][0]["access"], "available");
  EXPECT_EQ(groupIds(library(R"({"owner_id":"owner-a"})")), std::vector<std::string>{"notes"});

  const auto holdingAlpha = holding("alpha beta");
  ASSERT_EQ(groupIds(holdingAlpha), std::vector<std::string>{"notes"});
  EXPECT_EQ(holdingAlpha["groups"][0]["total_earnings"], 0);
  EXPECT_EQ(holdingAlpha["groups"][0]["documents"].size(), 2u);
  EXPECT_EQ(holdingAlpha["groups"][0]["access"], "available");
  EXPECT_EQ(holding("never filed"), json::parse(R"({"groups":[]})"));

  const auto stats = json::parse(e2e::send("GET", base + "/v1/stats").body);
  const auto cleared = answer("/v1/clear", R"({"confirm":true})");
  json totals{{"cleared", true}, {"documents", 3}};
  totals["entities"] = stats["entities"];
  EXPECT_EQ(cleared, totals);
  EXPECT_TRUE(settlesAt(0));
  EXPECT_EQ(library(R"({"owner_id":"owner-a"})"), json::parse(R"({"groups":[]})"));
  EXPECT_EQ(answer("/v1/clear", R"({"confirm":true,"all":true})"),
            json::parse(R"({"cleared":true,"documents":0,"entities":0})"));
}

TEST_F(LibraryRoutes, RefusesBadRequestsWithTheFirstFaultInOrder) {
  start();
  const std::string access = R"(access is "available" or "restricted".)";
  const std::string oneId = "Name a group_id or a document_id, one of them.";
  const std::string confirm = R"(Pass {"confirm": true} to clear this node's database.)";
  const struct {
    const char* path;
    const char* body;
    std::optional<std::string> message;  // nothing: the decoder's
  } cases[] = {
      {"/v1/library/access", R"({"owner_id":"o","group_id":"g","access":"unknown"})", access},
      {"/v1/library/access", R"({"owner_id":"o","group_id":"g","access":"Available"})", access},
      {"/v1/library/access", R"({"owner_id":"o","group_id":"g","document_id":"d","access":"open"})", access},
      {"/v1/library/access", R"({"owner_id":"o","group_id":"g","document_id":"d","access":"available"})", oneId},
      {"/v1/library/access", R"({"owner_id":"o","access":"restricted"})", oneId},
      {"/v1/library/access", R"({"owner_id":"o","group_id":"g"})", std::nullopt},
      {"/v1/clear", "{}", confirm},
      {"/v1/clear", R"({"confirm":false,"all":true})", confirm},
      {"/v1/clear", R"({"confirm":"yes"})", std::nullopt},
      {"/v1/library", "{}", std::nullopt},
      {"/v1/library", R"({"owner_id":"o","include_available":"yes"})", std::nullopt},
      {"/v1/library/document", "not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    const auto reply = post(c.path, c.body);
    EXPECT_EQ(reply.status, 400);
    if (c.message) {
      EXPECT_EQ(refusal(reply), *c.message);
    }
  }
}

TEST_F(LibraryRoutes, OnASharedStackAppsSeeAndChangeTheirOwnLaneAndOnlyTheStackClearsEveryLane) {
  start(true);
  const auto nalo = as(kyr::KyrApp::nalo());
  const auto morvane = as(kyr::KyrApp::morvane());
  file(filing(R"(["nalo notes"])", "owner-n", "n-notes"), nalo, 1);
  file(filing(R"(["morvane memo"])", "owner-m", "m-memo"), morvane, 2);

  // The stack reads every lane; an app only what its lane may see.
  EXPECT_EQ(groupIds(library(R"({"owner_id":"owner-m"})", asStack())), std::vector<std::string>{"m-memo"});
  EXPECT_EQ(groupIds(holding("morvane memo", asStack())), std::vector<std::string>{"m-memo"});
  EXPECT_EQ(groupIds(library(R"({"owner_id":"owner-m"})", nalo)), std::vector<std::string>{});
  EXPECT_EQ(groupIds(holding("morvane memo", nalo)), std::vector<std::string>{});
  EXPECT_EQ(groupIds(library(R"({"owner_id":"owner-n","include_available":true})", nalo)),
            std::vector<std::string>{"n-notes"});

  const std::string makeAvailable = R"({"owner_id":"owner-m","group_id":"m-memo","access":"available"})";
  const auto byStack = post("/v1/library/access", makeAvailable, asStack());
  EXPECT_EQ(byStack.status, 403);
  EXPECT_EQ(refusal(byStack), "the stack identity has no lane of its own: file as an app");
  EXPECT_EQ(answer("/v1/library/access", makeAvailable, nalo)["updated"], false);
  EXPECT_EQ(answer("/v1/library/access", makeAvailable, morvane)["updated"], true);
  EXPECT_EQ(groupIds(library(R"({"owner_id":"owner-n","include_available":true})", nalo)),
            (std::vector<std::string>{"n-notes", "m-memo"}));
  EXPECT_EQ(answer("/v1/library/access",
                   R"({"owner_id":"owner-m","document_id":")" + Database::computeHash({"morvane memo"}) +
                       R"(","access":"available"})",
                   morvane)["updated"],
            true);
  EXPECT_EQ(groupIds(holding("morvane memo", nalo)), std::vector<std::string>{"m-memo"});

  // Without a secret nothing passes.
  EXPECT_EQ(post("/v1/library", R"({"owner_id":"owner-n"})").status, 401);
  EXPECT_EQ(post("/v1/clear", R"({"confirm":true,"all":true})").status, 401);

  const auto stackOwnLane = post("/v1/clear", R"({"confirm":true})", asStack());
  EXPECT_EQ(stackOwnLane.status, 400);
  EXPECT_EQ(refusal(stackOwnLane),
            R"(The stack identity has no lane of its own: pass {"all": true} to clear every lane.)");
  const auto appEveryLane = post("/v1/clear", R"({"confirm":true,"all":true})", nalo);
  EXPECT_EQ(appEveryLane.status, 403);
  EXPECT_EQ(refusal(appEveryLane), "Only the stack identity clears every lane; an app clears its own.");
  EXPECT_TRUE(settlesAt(2));

  EXPECT_EQ(answer("/v1/clear", R"({"confirm":true})", nalo)["documents"], 1);
  EXPECT_TRUE(settlesAt(1));
  EXPECT_EQ(groupIds(library(R"({"owner_id":"owner-m"})", asStack())), std::vector<std::string>{"m-memo"});
  EXPECT_EQ(answer("/v1/clear", R"({"confirm":true,"all":true})", asStack())["documents"], 1);
  EXPECT_TRUE(settlesAt(0));
}

TEST_F(LibraryRoutes, AnAppWhoseLaneCannotBeResolvedGetsAnInternalErrorFromEveryRoute) {
  secrets = kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now());
  // A lanes lock that cannot be taken leaves the node without lanes.
  const auto lock = kyr::KyrHome(directory / "home").lanesLockFile();
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  start(true);
  const auto nalo = as(kyr::KyrApp::nalo());
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"/v1/library", R"({"owner_id":"o"})"},
           {"/v1/library/document", R"({"document_id":"d"})"},
           {"/v1/library/access", R"({"owner_id":"o","group_id":"g","access":"available"})"},
           {"/v1/clear", R"({"confirm":true})"},
           {"/v1/clear", R"({"confirm":true,"all":true})"}}) {
    SCOPED_TRACE(path + " " + body);
    EXPECT_EQ(post(path, body, nalo).status, 500);
  }
  EXPECT_EQ(library(R"({"owner_id":"o"})", asStack()), json::parse(R"({"groups":[]})"));
}

}  // namespace
}  // namespace lattix
