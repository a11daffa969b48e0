#include "Lattix/providers/extraction/GraphExtractionParser.h"
#include "Lattix/providers/extraction/KeywordGraphExtractionProvider.h"
#include "Lattix/providers/extraction/MistralGraphExtractionProvider.h"
#include "Lattix/providers/vendor/UpstreamError.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/Vendor.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using http::testing::RecordedRequest;
using http::testing::ScriptedAnswer;
using lattix::EntityIn;
using lattix::ExtractionPolicy;
using lattix::GraphExtractionParser;
using lattix::KeywordGraphExtractionProvider;
using lattix::MistralGraphExtractionProvider;
using http::testing::chatAnswer;
using lattix::testing::eventually;
using lattix::testing::Vendor;

namespace {

const char* const graphAnswer = R"({"entities":[{"name":"Ada","kind":"person"}],"relationships":[]})";

struct MistralOverStandIn : Vendor {
  explicit MistralOverStandIn(std::size_t maxInputChars = 3000) : maxInputChars(maxInputChars) {
    policy.promptTemplate = "Extract a graph of {{kind_names}}.";
    policy.kinds = {{"person", "A human."}, {"work", "A creation."}};
  }
  std::size_t maxInputChars;
  ExtractionPolicy policy = ExtractionPolicy::defaultPolicy();
  MistralGraphExtractionProvider provider{"mistral-tiny", maxInputChars, client(), [this] { return policy; }};
};

nlohmann::json bodyOf(const RecordedRequest& request) { return nlohmann::json::parse(request.body); }

}  // namespace

TEST(MistralGraphExtraction, SendsThePolicyPromptAndTheJoinedTextsAndParsesTheReply) {
  MistralOverStandIn vendor;
  vendor.server.answer("POST", "/v1/chat/completions", chatAnswer(std::string("Sure:\n") + graphAnswer));

  auto payload = vendor.provider.extract({"Ada wrote", "the notes."}, *vendor.log);

  EXPECT_EQ(payload.entities, (std::vector<EntityIn>{{"Ada", "person"}}));
  auto body = bodyOf(vendor.server.requests().at(0));
  EXPECT_EQ(body, nlohmann::json::parse(R"({"model":"mistral-tiny","messages":[
      {"role":"system","content":"Extract a graph of person|work."},{"role":"user","content":"Ada wrote the notes."}],
      "max_tokens":800,"temperature":0})"));
  EXPECT_TRUE(vendor.log.lines().size() == 2u) << "only the client's own two lines";
}

TEST(MistralGraphExtraction, CutsTheInputToItsCharacterLimit) {
  struct Case {
    std::vector<std::string> texts;
    std::string sent;
  };
  const Case cases[] = {
      {{"abcde", "fghij"}, "abcde fghi"},
      {{"e\xCC\x81"
        "\xC3\xA9"
        "abcdefghij"},
       "e\xCC\x81"
       "\xC3\xA9"
       "abcdefgh"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    MistralOverStandIn vendor(10);
    vendor.server.answer("POST", "/v1/chat/completions", chatAnswer(graphAnswer));
    vendor.provider.extract(c.texts, *vendor.log);
    std::string joined;
    for (const auto& text : c.texts) joined += (joined.empty() ? "" : " ") + text;
    vendor.provider.respond("Say it.", joined, 50, *vendor.log);
    auto seen = vendor.server.requests();
    EXPECT_EQ(bodyOf(seen.at(0))["messages"][1]["content"], c.sent);
    EXPECT_EQ(bodyOf(seen.at(1))["messages"][1]["content"], c.sent);
    EXPECT_EQ(bodyOf(seen.at(1))["messages"][0]["content"], "Say it.");
    EXPECT_EQ(bodyOf(seen.at(1))["max_tokens"], 50);
  }
}

TEST(MistralGraphExtraction, RunsTwoRequestsAtOnceAndHandsSlotsOnInArrivalOrderEvenAfterAFailure) {
  MistralOverStandIn vendor;
  vendor.server.answerOnce("POST", "/v1/chat/completions",
                           ScriptedAnswer::json(R"({"message":"no key"})", 401).after(400ms));
  vendor.server.answerOnce("POST", "/v1/chat/completions", chatAnswer(graphAnswer).after(1500ms));
  vendor.server.answer("POST", "/v1/chat/completions", chatAnswer(graphAnswer));

  auto call = [&](std::string text) {
    return std::async(std::launch::async, [&vendor, text] { return vendor.provider.extract({text}, *vendor.log); });
  };
  auto refused = call("first");
  ASSERT_TRUE(vendor.server.waitForRequests(1, 5s));
  auto slow = call("second");
  ASSERT_TRUE(vendor.server.waitForRequests(2, 5s));
  auto third = call("third");
  ASSERT_TRUE(eventually([&] { return vendor.provider.load().bulkWaiting == 1; }));
  auto fourth = call("fourth");
  ASSERT_TRUE(eventually([&] { return vendor.provider.load().bulkWaiting == 2; }));
  EXPECT_EQ(vendor.server.requestCount(), 2u);

  EXPECT_THROW(refused.get(), lattix::UpstreamError);
  third.get();
  fourth.get();
  slow.get();
  std::vector<std::string> order;
  for (const auto& request : vendor.server.requests()) order.push_back(bodyOf(request)["messages"][1]["content"]);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third", "fourth"}));
  EXPECT_EQ(vendor.provider.load(), lattix::HandOverSlots::Load{});
}

TEST(MistralGraphExtraction, AReplyWithoutChoicesIsNoJSONForExtractionAndNoAnswerOtherwise) {
  MistralOverStandIn vendor;
  vendor.server.answer("POST", "/v1/chat/completions", ScriptedAnswer::json(R"({"choices":[]})"));
  try {
    vendor.provider.extract({"text"}, *vendor.log);
    FAIL() << "no choice";
  } catch (const GraphExtractionParser::ParseError& error) {
    EXPECT_EQ(error.kind(), GraphExtractionParser::ParseError::Kind::noJSONObject);
  }
  EXPECT_EQ(vendor.provider.respond("i", "x", 10, *vendor.log), std::nullopt);

  vendor.server.answer("POST", "/v1/chat/completions", chatAnswer("I found nothing."));
  EXPECT_THROW(vendor.provider.extract({"text"}, *vendor.log), GraphExtractionParser::ParseError);
  EXPECT_EQ(vendor.provider.respond("i", "x", 10, *vendor.log), "I found nothing.");
}

TEST(KeywordGraphExtraction, TurnsTheFirstTagsIntoConceptsUpToThePolicyLimit) {
  lattix::testing::CapturedLog log;
  std::vector<std::string> seenTexts;
  auto tags = [&](const std::vector<std::string>& texts) {
    seenTexts = texts;
    std::vector<std::string> ranked;
    for (int i = 0; i < 10; ++i) ranked.push_back("tag" + std::to_string(i));
    return ranked;
  };
  for (auto [limit, count] : {std::pair<std::int64_t, std::size_t>{3, 3}, {12, 10}, {0, 0}, {-2, 0}}) {
    auto policy = ExtractionPolicy::defaultPolicy();
    policy.maxEntities = limit;
    KeywordGraphExtractionProvider provider(tags, [policy] { return policy; });
    auto payload = provider.extract({"one", "two"}, *log);
    EXPECT_EQ(payload.entities.size(), count) << limit;
    for (std::size_t i = 0; i < payload.entities.size(); ++i) {
      EXPECT_EQ(payload.entities[i], (EntityIn{"tag" + std::to_string(i), "concept"}));
    }
    EXPECT_TRUE(payload.relationships.empty());
    EXPECT_EQ(provider.respond("i", "x", 5, *log), std::nullopt);
  }
  EXPECT_EQ(seenTexts, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(log.lines().empty());
}

TEST(KeywordGraphExtraction, RanksTheDocumentsOwnKeywords) {
  lattix::testing::CapturedLog log;
  auto policy = ExtractionPolicy::defaultPolicy();
  policy.maxEntities = 2;
  KeywordGraphExtractionProvider provider([policy] { return policy; });
  auto payload = provider.extract({"data model data", "flow model data"}, *log);
  EXPECT_EQ(payload.entities, (std::vector<EntityIn>{{"data", "concept"}, {"model", "concept"}}));
}
