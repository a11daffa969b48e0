// One chat turn through Varo, end to end: retrieval's royalty split, a
// streamed answer whose citation marker is split across events, spans over
// the text the client received, pricing, and the booking in the spender's
// wallet, which survives a restart.
#include "Quib/api/ChatChunkStream.h"
#include "Quib/core/QuibCore.h"
#include "Quib/testing/CoreHome.h"
#include "Quib/testing/FakeMemoryNode.h"
#include "Quib/testing/FakeRecaps.h"
#include "Quib/testing/Router.h"
#include "Quib/turns/ChatTurn.h"
#include "Quib/varo/ModelCatalog.h"
#include "Quib/varo/Royalty.h"
#include "Quib/varo/SpanAttribution.h"
#include "platform/unicode/Graphemes.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

const platform::ids::Uuid kNode = *platform::ids::Uuid::parse("11111111-2222-3333-4444-555555555555");

lattix::v1::LattixPartitionResult hit(std::string partition, std::string text, std::string owner) {
  lattix::v1::LattixPartitionResult made;
  made.set_lattix_id(kNode.text());
  made.set_partition_id(partition);
  made.set_document_id("doc-" + partition);
  made.set_owner_id(owner);
  made.set_text(text);
  made.set_score(0.25f);
  return made;
}

std::unique_ptr<QuibCore> coreIn(const quib::testing::CoreHome& home) {
  return std::make_unique<QuibCore>(kyr::StackMode::open(), nullptr,
                                    QuibCoreServices{.logger = home.logger(), .metrics = std::make_shared<Metrics>()});
}

const Varo::Owner& ownerNamed(const Varo::Contribution& contribution, const std::string& ownerId) {
  for (const auto& owner : contribution.owners) {
    if (owner.ownerId == ownerId) return owner;
  }
  throw std::runtime_error("no owner " + ownerId);
}

TEST(VaroTurn, AStreamedTurnIsAttributedOverTheReceivedTextPricedAndBooked) {
  quib::testing::CoreHome home;
  quib::testing::Router router;
  auto memory = std::make_shared<quib::testing::FakeMemoryNode>(kNode.text());
  auto core = coreIn(home);
  core->setMemoryNodes(memory);
  core->registryMutator().registerNode(
      {kNode, "127.0.0.1", 7000, 7001, std::chrono::system_clock::now(), true, std::nullopt});
  memory->scriptSearch({hit("p1", "Solar panels convert sunlight into electricity for homes.", "ALICE"),
                        hit("p2", "Wind turbines generate power from moving air currents.", "bob")});

  QuibRequest scope;
  scope.ownerId = "alice";
  scope.requestID = "req-varo";
  ChatCompletionRequest request;
  request.messages = {{ChatMessageRequestRole::user,
                       ChatMessageRequestData::ContentFragmentType::text("What powers homes?"), std::nullopt}};
  request.provider = LLMProvider::mistral;

  ChatResult turn;
  {
    ChatTurns turns{*core, std::make_shared<PersonalityStore>(home.logger().base()),
                    std::make_shared<quib::testing::FakeRecaps>(), router.vendors.environment()};
    turn = turns.handleChat(request, router.provider, scope, false);
  }
  ASSERT_TRUE(turn.contribution);
  ASSERT_EQ(turn.contribution->owners.size(), 2u);
  EXPECT_DOUBLE_EQ(ownerNamed(*turn.contribution, "alice").royalty, 0.5);
  EXPECT_EQ(ownerNamed(*turn.contribution, "bob").lattixId, kNode.text());
  EXPECT_EQ(turn.sourceIndex.at(2), "doc-p2");
  EXPECT_NE(home.logLines().find("Royalty Distribution:\n  - "), std::string::npos);

  // The answer streams with its marker split across two events and ends
  // on what could still have become one.
  ChatChunkStream stream({"api-chatcmpl-1", 1, "api-mistral-large-4", turn.references, std::nullopt, false});
  std::string sent;
  for (const auto* piece : {"Solar panels convert sunlight into electricity efficiently.[[",
                            "2]] Wind turbines generate power from moving air. Caf\xc3\xa9 [[9"}) {
    for (const auto& chunk : stream.onEvent(StreamDelta{.content = piece})) {
      for (const auto& choice : chunk.choices) sent += choice.delta.content.value_or("");
    }
  }
  for (const auto& chunk : stream.flush()) {
    for (const auto& choice : chunk.choices) sent += choice.delta.content.value_or("");
  }
  auto contribution = Varo::annotateStreamed(stream.modelText(), stream.receivedText(), *turn.contribution,
                                             turn.partitions, turn.compactCitations, turn.sourceIndex);
  Varo::TokenLedger ledger;
  ledger.record("mistral-large-4", Varo::StreamBilling::estimatedPromptTokens(turn.prompt), 40);
  contribution = Varo::priceContribution(contribution, ledger, Varo::ServiceChargeStrategy::chatService(),
                                         Varo::ServiceChargeStrategy::chatServiceLoad, scope, core->logger());
  const auto tail = stream.finish(contribution);
  ASSERT_EQ(tail.size(), 1u) << "the held text went with the flush";

  const std::string visible =
      "Solar panels convert sunlight into electricity efficiently. Wind turbines generate power from moving air. "
      "Caf\xc3\xa9 [[9";
  EXPECT_EQ(sent, visible);
  EXPECT_EQ(stream.receivedText(), visible);
  ASSERT_EQ(tail.back().contribution, contribution);

  // The marker gives bob's document the first sentence, taking it from
  // alice's overlap; bob's text resembles the second one.
  const auto& alice = ownerNamed(contribution, "alice");
  const auto& bob = ownerNamed(contribution, "bob");
  EXPECT_TRUE(alice.spans.empty());
  EXPECT_EQ(bob.spans, (std::vector<Varo::TextSpan>{{0, 106}}));
  EXPECT_EQ(bob.documentSpans, (std::map<std::string, std::vector<Varo::TextSpan>>{{"doc-p2", {{0, 60}}}}));
  const auto length = static_cast<std::int64_t>(platform::unicode::graphemeCount(visible));
  for (const auto& owner : contribution.owners) {
    for (const auto& span : owner.spans) EXPECT_LE(span.upper, length);
  }
  EXPECT_EQ(contribution.spenderId, "alice");
  EXPECT_GT(contribution.totalCost, 0);

  core->accumulateEarnings(contribution, {kNode.text()});
  const double expectedBalance = 1'000'000.0 - contribution.serviceCharge - bob.earning;
  core.reset();
  auto restarted = coreIn(home);
  const auto wallet = restarted->varoWallet("alice");
  ASSERT_EQ(wallet.exchanges.size(), 1u);
  EXPECT_NEAR(wallet.balance, expectedBalance, 1e-9);
  EXPECT_NEAR(wallet.exchanges[0].selfReferentialSavings, alice.earning, 1e-12);
}

TEST(VaroTurn, ARetrievalWithoutPartitionsHasAContributionWithoutOwners) {
  quib::testing::CoreHome home;
  auto memory = std::make_shared<quib::testing::FakeMemoryNode>(kNode.text());
  auto core = coreIn(home);
  core->setMemoryNodes(memory);
  core->registryMutator().registerNode(
      {kNode, "127.0.0.1", 7000, 7001, std::chrono::system_clock::now(), true, std::nullopt});
  QuibRequest scope;
  scope.ownerId = "alice";
  scope.requestID = "req-none";
  const auto result = core->searchWithLattixes("anything", scope, 5);
  ASSERT_TRUE(result.contribution);
  EXPECT_TRUE(result.contribution->owners.empty());
  EXPECT_NE(home.eventLines().find(R"("msg":"\nRoyalty Distribution:\n","service":"Varo","event":"Royalty")"),
            std::string::npos)
      << home.eventLines();
  EXPECT_FALSE(core->searchWithLattixes("", scope, 5).contribution) << "nothing searched, no contribution";
}

}  // namespace
}  // namespace quib
