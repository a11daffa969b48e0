#include "Lattix/providers/enrichment/CodeRelationEnrichment.h"
#include "Lattix/providers/enrichment/CodeRelationQueue.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <latch>

using namespace std::chrono_literals;
using lattix::BatchPutItem;
using lattix::CodeRelationEnrichment;
using lattix::CodeRelationQueue;
using lattix::DatabaseRequest;
using lattix::EntityIn;
using lattix::GraphPayload;
using lattix::GraphStore;
using lattix::RelationIn;
using lattix::testing::CapturedLog;
using lattix::testing::eventually;
using TypePair = CodeRelationEnrichment::TypePair;

namespace {

RelationIn relation(std::string subject, std::string predicate, std::string object) {
  return {std::move(subject), std::move(predicate), std::move(object), std::nullopt, std::nullopt};
}

// Answers every question with `reply`, or fails, or has no model; keeps the
// questions.
class ScriptedModel final : public lattix::GraphExtracting {
 public:
  std::optional<std::string> reply;
  bool fails = false;
  std::vector<std::string> inputs;

  GraphPayload extract(const std::vector<std::string>&, spdlog::logger&) override { return {}; }
  std::optional<std::string> respond(const std::string& instructions, const std::string& input, std::int64_t maxTokens,
                                     spdlog::logger&) override {
    EXPECT_EQ(instructions, CodeRelationEnrichment::instructions());
    EXPECT_EQ(maxTokens, 400);
    inputs.push_back(input);
    if (fails) throw std::runtime_error("model unavailable");
    return reply;
  }
};

BatchPutItem codeItem(std::string id, GraphPayload graph, std::vector<std::string> texts = {"struct Engine {}"}) {
  BatchPutItem item;
  item.id = std::move(id);
  item.texts = std::move(texts);
  item.graph = std::move(graph);
  item.mediaType = lattix::MediaType::code;
  return item;
}

const GraphPayload engineFile{
    {{"type:Engine", "Struct"},
     {"type:Cache", "class"},
     {"Kyr", "project"},
     {"Nalo", "project"},
     {"fileName", "concept"}},
    {relation("file", "declares", "type:Engine"), relation("file", "DECLARES", "type:Cache")}};

}  // namespace

TEST(CodeRelationEnrichment, ShowsDeclaredTypesByTheirShortNames) {
  EXPECT_EQ(CodeRelationEnrichment::types(engineFile),
            (std::vector<TypePair>{{"Engine", "type:Engine"}, {"Cache", "type:Cache"}}));

  GraphPayload undeclared{
      {{"type:Engine", "STRUCT"}, {"rust:a::Trait", "trait"}, {"x", "function"}, {"py:Engine", "class"}},
      {relation("type:Engine", "uses", "x")}};
  EXPECT_EQ(CodeRelationEnrichment::types(undeclared),
            (std::vector<TypePair>{{"Engine", "type:Engine"}, {"a::Trait", "rust:a::Trait"}}));

  GraphPayload oneDeclared = undeclared;
  oneDeclared.relationships.push_back(relation("f", "declares", "rust:a::Trait"));
  EXPECT_EQ(CodeRelationEnrichment::types(oneDeclared), (std::vector<TypePair>{{"a::Trait", "rust:a::Trait"}}));

  GraphPayload many;
  for (int i = 0; i < 15; ++i) many.entities.push_back({"T" + std::to_string(i), "enum"});
  EXPECT_EQ(CodeRelationEnrichment::types(many).size(), 12u);
}

TEST(CodeRelationEnrichment, AsksAboutTheTypesAndFilesTheGoalsTheyServe) {
  ScriptedModel model;
  model.reply =
      "Here you go:\n"
      R"({"goals":[{"type":"`Engine`","goal":"Persist Settings, between LAUNCHES!"},)"
      R"({"type":"Module.Cache","goal":"persist settings between launches"},)"
      R"({"type":"Engine","goal":"one two three four five six seven eight nine"},)"
      R"({"type":"Unknown","goal":"render the screen"},{"type":"Cache","goal":7}]})"
      "\nThat is all.";
  CapturedLog log;
  auto related = CodeRelationEnrichment::relate(codeItem("doc", engineFile, {"struct Engine {}", "class Cache {}"}),
                                                model, nullptr, *log);

  ASSERT_TRUE(related);
  EXPECT_EQ(model.inputs.at(0), "Types: Engine, Cache\n\nThe file's code:\nstruct Engine {}\n\nclass Cache {}");
  const std::string goal = "persist settings between launches";
  auto expectedEntities = engineFile.entities;
  expectedEntities.push_back({goal, "goal"});
  EXPECT_EQ(related->entities, expectedEntities);
  auto expectedRelations = engineFile.relationships;
  for (auto added : {relation("type:Engine", "serves", goal), relation("Kyr", "pursues", goal),
                     relation("Nalo", "pursues", goal), relation("type:Cache", "serves", goal)}) {
    expectedRelations.push_back(added);
  }
  EXPECT_EQ(related->relationships, expectedRelations);
}

TEST(CodeRelationEnrichment, FilesNothingWithoutTypesOrUsableGoals) {
  CapturedLog log;
  ScriptedModel model;
  model.reply = R"({"goals":[{"type":"Engine","goal":"run the engine"}]})";
  EXPECT_EQ(CodeRelationEnrichment::relate(codeItem("doc", {{{"helper", "function"}}, {}}), model, nullptr, *log),
            std::nullopt);
  EXPECT_TRUE(model.inputs.empty());

  for (const char* reply : {R"({"other":1})", R"({"goals":[]})", "no json", R"({"goals":[1]})", R"({"goals":{}})"}) {
    model.reply = reply;
    EXPECT_EQ(CodeRelationEnrichment::relate(codeItem("doc", engineFile), model, nullptr, *log), std::nullopt) << reply;
  }
  model.reply = std::nullopt;
  EXPECT_EQ(CodeRelationEnrichment::relate(codeItem("doc", engineFile), model, nullptr, *log), std::nullopt);
  EXPECT_TRUE(log.lines().empty());

  model.fails = true;
  EXPECT_EQ(CodeRelationEnrichment::relate(codeItem("doc", engineFile), model, nullptr, *log), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning Code relations failed for doc doc: model unavailable \u2014 filed without them"});
}

TEST(CodeRelationEnrichment, ShowsTheGoalsTheGraphKnowsClosestFirst) {
  GraphStore graph;
  graph.upsert({{{"retry a failed request", "goal"},
                 {"render charts", "goal"},
                 {"cache results", "goal"},
                 {"zip files", "goal"},
                 {"Retry", "concept"}},
                {}},
               "a");
  graph.upsert({{{"render charts", "goal"}}, {}}, "b");
  EXPECT_EQ(CodeRelationEnrichment::goals(&graph, "func retry(request: Request) // retry it", 3),
            (std::vector<std::string>{"retry a failed request", "render charts", "cache results"}));
  EXPECT_TRUE(CodeRelationEnrichment::goals(nullptr, "retry", 24).empty());

  EXPECT_EQ(CodeRelationEnrichment::input({"A", "B"}, {"x y", "z"}, "code"),
            "Types: A, B\n\nGoals already known:\n- x y\n- z\n\nThe file's code:\ncode");
}

TEST(CodeRelationEnrichment, NormalisesGoalsAndKeepsItsInstructionsExact) {
  EXPECT_EQ(CodeRelationEnrichment::goal("  Stream a Model's reply, to the SCREEN!! "),
            "stream a model's reply to the screen");
  EXPECT_EQ(CodeRelationEnrichment::goal("\u00ABSauver\u00BB les r\u00E9glages"), "sauver les r\u00E9glages");
  EXPECT_EQ(CodeRelationEnrichment::goal("one two three four five six seven eight"),
            "one two three four five six seven eight");
  EXPECT_EQ(CodeRelationEnrichment::goal("one two three four five six seven eight nine"), std::nullopt);
  EXPECT_EQ(CodeRelationEnrichment::goal(" ... !! "), std::nullopt);

  const auto& instructions = CodeRelationEnrichment::instructions();
  EXPECT_EQ(instructions.size(), 650u);
  EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 1);
  EXPECT_TRUE(instructions.ends_with(R"(no code fences: {"goals":[{"type":"<a type listed>","goal":"..."}]})"));
}

namespace {

// A relate step that holds each reading until the test lets it go.
struct HeldRelate {
  std::mutex mutex;
  std::condition_variable turn;
  int turns = 0;
  std::vector<std::pair<std::string, std::string>> seen;  // document id, request owner

  CodeRelationQueue::Relate function() {
    return [this](const BatchPutItem& item, const DatabaseRequest& request) {
      std::unique_lock lock(mutex);
      seen.emplace_back(item.id + ":" + item.texts.at(0), request.ownerId);
      turn.wait(lock, [&] { return turns > 0; });
      --turns;
    };
  }
  void letGo(int count) {
    std::lock_guard lock(mutex);
    turns += count;
    turn.notify_all();
  }
  std::size_t started() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

BatchPutItem stored(std::string id, std::string text, lattix::MediaType type = lattix::MediaType::code) {
  auto item = codeItem(std::move(id), {}, {std::move(text)});
  item.mediaType = type;
  return item;
}

}  // namespace

TEST(CodeRelationQueue, KeepsOneReadingPerDocumentAndHandsThemOnOldestFirst) {
  HeldRelate relate;
  CapturedLog log;
  int asked = 0;
  CodeRelationQueue queue(
      relate.function(), 20000,
      [&] {
        ++asked;
        return true;
      },
      log.logger());

  queue.enqueue({stored("text", "t", lattix::MediaType::text), stored("image", "i", lattix::MediaType::image)},
                DatabaseRequest::forOwner("ann"));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(queue.pending(), 0);

  queue.enqueue({stored("a", "v1"), stored("b", "v1")}, DatabaseRequest::forOwner("ann"));
  ASSERT_TRUE(eventually([&] { return relate.started() == 1; }));
  queue.enqueue({stored("c", "v1"), stored("b", "v2")}, DatabaseRequest::forOwner("bob"));
  EXPECT_EQ(queue.pending(), 2);

  relate.letGo(3);
  ASSERT_TRUE(eventually([&] { return queue.read() == 3; }));
  EXPECT_EQ(relate.seen,
            (std::vector<std::pair<std::string, std::string>>{{"a:v1", "ann"}, {"b:v2", "bob"}, {"c:v1", "bob"}}));
  EXPECT_EQ(queue.pending(), 0);

  // A later filing starts a new worker.
  queue.enqueue({stored("d", "v1")}, DatabaseRequest::forOwner("ann"));
  relate.letGo(1);
  ASSERT_TRUE(eventually([&] { return queue.read() == 4; }));
  EXPECT_TRUE(log.lines().empty());
}

TEST(CodeRelationQueue, TakesNothingWhileExtractionIsSwitchedOff) {
  HeldRelate relate;
  CapturedLog log;
  std::atomic<bool> on = false;
  CodeRelationQueue queue(
      relate.function(), 10, [&] { return on.load(); }, log.logger());
  queue.enqueue({stored("a", "v1")}, DatabaseRequest::forOwner("ann"));
  EXPECT_EQ(queue.pending(), 0);
  EXPECT_EQ(relate.started(), 0u);
}

TEST(CodeRelationQueue, DropsTheOldestReadingsBeyondItsCapacity) {
  HeldRelate relate;
  CapturedLog log;
  CodeRelationQueue queue(
      relate.function(), 20000, [] { return true; }, log.logger());
  std::vector<BatchPutItem> items;
  for (int i = 0; i <= 20000; ++i) items.push_back(stored("doc" + std::to_string(i), "v"));
  queue.enqueue(items, DatabaseRequest::forOwner("ann"));

  EXPECT_EQ(queue.dropped(), 1);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning Code relations: 1 waiting reading(s) dropped, the line holds 20000"});
  ASSERT_TRUE(eventually([&] { return relate.started() == 1; }));
  EXPECT_EQ(relate.seen.at(0).first, "doc1:v");
  EXPECT_EQ(queue.pending(), 19999);

  EXPECT_EQ(queue.clear(), 19999);
  EXPECT_EQ(queue.pending(), 0);
  EXPECT_EQ(queue.dropped(), 1);
  relate.letGo(1);
  ASSERT_TRUE(eventually([&] { return queue.read() == 1; }));
}

TEST(CodeRelationQueue, RaisesACapacityBelowOne) {
  HeldRelate relate;
  CapturedLog log;
  CodeRelationQueue queue(
      relate.function(), 0, [] { return true; }, log.logger());
  queue.enqueue({stored("a", "v"), stored("b", "v"), stored("c", "v")}, DatabaseRequest::forOwner("ann"));
  EXPECT_EQ(queue.dropped(), 2);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"warning Code relations: 2 waiting reading(s) dropped, the line holds 1"});
  relate.letGo(1);
  ASSERT_TRUE(eventually([&] { return queue.read() == 1; }));
  EXPECT_EQ(relate.seen.at(0).first, "c:v");
}
