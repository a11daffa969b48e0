#include "Kyr/testing/TemporaryDirectory.h"
#include "Lattix/files/FilePersistence.h"
#include "Lattix/policy/ExtractionPolicy.h"
#include "Lattix/policy/ExtractionPolicyStore.h"
#include "Lattix/policy/ExtractionRoute.h"
#include "platform/json/Json.h"
#include "platform/unicode/Graphemes.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace lattix {
namespace {

std::vector<std::string> names(const std::vector<EntityIn>& entities) {
  std::vector<std::string> named;
  for (const auto& entity : entities) named.push_back(entity.name);
  return named;
}

TEST(StorePolicy, DefaultPromptFillsKindsAndLimits) {
  EXPECT_EQ(platform::unicode::graphemeCount(ExtractionPolicy::builtInTemplate()), 511u);
  const auto prompt = ExtractionPolicy::defaultPolicy().effectiveSystemPrompt();
  EXPECT_NE(prompt.find(R"("kind":"person|organization|place|event|work|concept|other")"), std::string::npos);
  EXPECT_NE(prompt.find("Allowed kinds: person (A human individual.), organization ("), std::string::npos);
  EXPECT_NE(prompt.find("at most 12 entities and 15 relationships;"), std::string::npos);

  ExtractionPolicy custom;
  custom.promptTemplate = "[{{kinds}}][{{kind_names}}]";
  EXPECT_EQ(custom.effectiveSystemPrompt(), "[][]");
  custom.kinds = {{"thing", "up to {{max_entities}}"}};
  custom.maxEntities = 3;
  EXPECT_EQ(custom.effectiveSystemPrompt(), "[thing (up to 3)][thing]");
  custom.promptTemplate = "plain";
  EXPECT_EQ(custom.effectiveSystemPrompt(), "plain");
}

TEST(StorePolicy, CodingFillsNoDefaults) {
  const auto policy = platform::json::decode<ExtractionPolicy>(
      R"({"kinds":[{"name":"a","description":"b"}],"predicate_aliases":{},"max_entities":4,"max_relationships":5})");
  EXPECT_FALSE(policy.coMention);
  EXPECT_FALSE(policy.hubDegreeCap);
  EXPECT_FALSE(policy.promptTemplate);
  EXPECT_THROW(platform::json::decode<ExtractionPolicy>(R"({"kinds":[],"predicate_aliases":{},"max_entities":4})"),
               platform::json::DecodeError);
  const auto full = ExtractionPolicy::defaultPolicy();
  EXPECT_NE(platform::json::encode(full).find(R"("co_mention":{"enabled":false,"predicate":"appears with","skipExplicitlyLinked":true})"),
            std::string::npos);
  EXPECT_EQ(platform::plist::decode<ExtractionPolicy>(platform::plist::encode(full)), full);
}

TEST(StorePolicy, StoreReadsOnceAndKeepsUpdates) {
  kyr::testing::TemporaryDirectory directory;
  const auto root = FilePersistence::configure(directory.path().string());
  const auto quiet = std::make_shared<spdlog::logger>("quiet", std::make_shared<spdlog::sinks::null_sink_mt>());

  EXPECT_EQ(ExtractionPolicyStore::current(), ExtractionPolicy::defaultPolicy());
  EXPECT_FALSE(std::filesystem::exists(root / "graph-extraction-policy"));

  auto changed = ExtractionPolicy::defaultPolicy();
  changed.maxEntities = 3;
  ExtractionPolicyStore::update(changed, quiet);
  EXPECT_EQ(ExtractionPolicyStore::current(), changed);
  EXPECT_EQ(FilePersistence("graph-extraction-policy", quiet).restore<ExtractionPolicy>(), changed);

  // A failed write still leaves the update in force.
  std::filesystem::remove(root / "graph-extraction-policy");
  std::filesystem::create_directory(root / "graph-extraction-policy");
  changed.maxEntities = 7;
  ExtractionPolicyStore::update(changed, quiet);
  EXPECT_EQ(ExtractionPolicyStore::current().maxEntities, 7);
}

TEST(StorePolicy, RoutesFollowTheMediaType) {
  EXPECT_EQ(extractionRoute(std::nullopt), ExtractionRoute::keywords);
  EXPECT_EQ(extractionRoute(MediaType::code), ExtractionRoute::identifiers);
  EXPECT_EQ(extractionRoute(MediaType::image), ExtractionRoute::skip);

  const std::vector<std::string> prose = {"alpha bravo charlie delta echoes foxtrot"};
  const auto keywords = routeEntities(ExtractionRoute::keywords, prose, 1);
  EXPECT_EQ(keywords.entities.size(), 6u);  // the cap does not apply
  EXPECT_TRUE(keywords.needsExtraction);
  EXPECT_EQ(keywords.entities.front().kind, "concept");
  EXPECT_TRUE(routeEntities(ExtractionRoute::skip, prose, 5).entities.empty());

  const std::vector<std::string> code = {"call fooBar then FooBar and baz_qux"};
  EXPECT_EQ(names(CodeIdentifierExtractor::entities(code, 5)), (std::vector<std::string>{"sym:fooBar", "sym:baz_qux"}));
  for (std::int64_t cap : {0, 1}) EXPECT_EQ(CodeIdentifierExtractor::entities(code, cap).size(), 1u) << cap;
  const auto identifiers = routeEntities(ExtractionRoute::identifiers, code, 5);
  EXPECT_FALSE(identifiers.needsExtraction);
}

}  // namespace
}  // namespace lattix
