// The recap ledger: its stored text form, the partner's entries in memory,
// the model's recap and its fallback, the block a turn puts into its
// context, and the ledger's round trip through memory nodes on live
// sessions (hydration, recording, clearing).

#include "Quib/core/QuibCore.h"
#include "Quib/memory/RecapLedger.h"
#include "Quib/memory/RecapSection.h"
#include "Quib/testing/FanoutHarness.h"
#include "Quib/testing/Router.h"
#include "Lattix/testing/Eventually.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace quib {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Message = lattix::v1::LattixSessionMessage;
using quib::testing::FakeSessionNode;
using quib::testing::FanoutHarness;

platform::time::Timestamp at(const char* iso) { return *platform::time::parseISO8601(iso); }

std::vector<std::string> texts(const std::vector<RecapEntry>& entries) {
  std::vector<std::string> found;
  for (const auto& entry : entries) found.push_back(entry.text);
  return found;
}

QuibRequest partner(std::string owner, std::optional<kyr::KyrApp> app = std::nullopt) {
  QuibRequest request;
  request.ownerId = std::move(owner);
  request.requestID = "req-r";
  request.callerApp = std::move(app);
  return request;
}

TEST(RecapLedgerText, WritesOneLinePerEntryAndReadsBackWhatItCan) {
  const std::vector<RecapEntry> entries{{at("2025-03-01T09:30:00Z"), "First line\n   indented  \r\n\nlast"},
                                        {at("2025-02-01T08:00:00Z"), "Older"}};
  const auto written = encodeLedger(entries);
  EXPECT_THAT(written, ElementsAre("[2025-03-01T09:30:00Z] First line indented last", "[2025-02-01T08:00:00Z] Older"));
  EXPECT_THAT(texts(parseLedger(written)), ElementsAre("First line indented last", "Older"));

  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::vector<std::string> read;
  };
  for (const auto& c : std::vector<Case>{
           {"continuations join the entry before", {"[2025-03-01T09:30:00Z] A", "more", "[bad] B"}, {"A more [bad] B"}},
           {"an undated first line is dropped", {"stray", "[2025-03-01T09:30:00Z] A"}, {"A"}},
           {"two dated lines in one text", {"[2025-03-01T09:30:00Z] A\n[2025-03-02T09:30:00Z] B"}, {"B", "A"}},
           {"an entry without text is dropped", {"[2025-03-01T09:30:00Z]   ", "[2025-03-02T09:30:00Z] B"}, {"B"}},
           {"nothing stored", {}, {}},
       }) {
    EXPECT_EQ(texts(parseLedger(c.stored)), c.read) << c.name;
  }
}

TEST(RecapLedgerText, MergesByWholeSecondAndTextAndNamesTheLedgerDocument) {
  const auto t = at("2025-03-01T09:30:00Z");
  const auto merged = mergeRecaps({{t + 300ms, "same"}, {t, "other"}}, {{t, "same"}, {t + 1s, "same"}});
  EXPECT_EQ(merged, (std::vector<RecapEntry>{{t + 1s, "same"}, {t + 300ms, "same"}, {t, "other"}}));

  struct Case {
    std::string owner;
    std::optional<kyr::KyrApp> app;
    std::string id;
  };
  for (const auto& c : std::vector<Case>{{"u1", kyr::KyrApp("notes"), "notes/memory/recap-u1"},
                                         {"u 1", kyr::KyrApp("notes"), "recap-u 1"},
                                         {"u1", std::nullopt, "chat-recap-u1"}}) {
    EXPECT_EQ(recapDocumentId(c.owner, c.app), c.id);
    // Every form stays out of a turn's retrieval.
    lattix::v1::LattixPartitionResult hit;
    hit.set_document_id(c.id);
    hit.set_text("what was said");
    EXPECT_TRUE(QuibCore::droppingRecaps({hit}, 5).empty()) << c.id;
  }
  lattix::v1::LattixPartitionResult note;
  note.set_document_id("recap-meeting");
  note.set_text("a user's own document");
  EXPECT_EQ(QuibCore::droppingRecaps({note}, 5).size(), 1u);
}

TEST(RecapLedgerText, FallsBackToTheSummaryWithoutTitleOrBoldMarks) {
  EXPECT_EQ(recapFallback("**Trip plans**\nThe user **wants** Lisbon.\n  \n  Budget open."),
            "The user wants Lisbon. Budget open.");
  const auto cut = recapFallback(std::string(1000, 'x'));
  EXPECT_EQ(cut, std::string(399, 'x') + "…");
  EXPECT_EQ(recapFallback("**Only a title**"), "");
}

TEST(RecapStore, KeepsTheTwelveNewestAndDropsWhatAClearOvertook) {
  RecapStore store;
  const RecapKey key{"alice", std::nullopt};
  const auto t = at("2025-03-01T09:30:00Z");
  EXPECT_EQ(store.entries(key), std::nullopt);
  for (int i = 0; i < 13; ++i) EXPECT_TRUE(store.prepend({t + std::chrono::minutes(i), std::to_string(i)}, key, 0));
  EXPECT_EQ(store.entries(key), std::nullopt) << "not hydrated yet";

  auto first = store.beginHydration(key);
  EXPECT_TRUE(first.start);
  EXPECT_FALSE(store.beginHydration(key).start) << "one fetch at a time";
  store.finishHydration(key, first.epoch, std::nullopt);
  EXPECT_EQ(store.entries(key), std::nullopt) << "a failed fetch leaves the key to be fetched again";
  first = store.beginHydration(key);
  store.finishHydration(key, first.epoch, std::vector<RecapEntry>{{t - 1h, "stored"}});
  const auto held = store.entries(key).value();
  ASSERT_EQ(held.size(), 12u);
  EXPECT_EQ(held.front().text, "12");
  EXPECT_EQ(held.back().text, "1");

  const RecapKey other{"bob", kyr::KyrApp("notes")};
  const auto running = store.beginHydration(other);
  store.clear(other);
  store.finishHydration(other, running.epoch, std::vector<RecapEntry>{{t, "late"}});
  EXPECT_EQ(store.entries(other), std::vector<RecapEntry>{}) << "cleared during the fetch: nothing merged";
  EXPECT_FALSE(store.prepend({t, "late"}, other, running.epoch));
  EXPECT_FALSE(store.beginHydration(other).start) << "a cleared key is not fetched again";
}

TEST(RecapSection, RendersEntriesNewestFirstWithinTheirBudget) {
  const auto now = at("2025-03-10T12:00:00Z");
  struct Age {
    std::chrono::seconds ago;
    const char* words;
  };
  for (const auto& c : std::vector<Age>{{59s, "just now"},        {60s, "a minute ago"},   {59min, "59 minutes ago"},
                                        {60min, "an hour ago"},   {119min, "an hour ago"}, {120min, "2 hours ago"},
                                        {1439min, "23 hours ago"}, {1440min, "yesterday"},  {2879min, "yesterday"},
                                        {2880min, "2 days ago"},   {-60s, "just now"}}) {
    EXPECT_EQ(recapAge(now - c.ago, now), c.words) << c.ago.count();
  }

  const auto block = recapSection({{now - 2h, "Older"}, {now, "Newest"}, {now - 1h, "Middle"}}, now, 600).value();
  EXPECT_EQ(block,
            "--- EARLIER IN THIS CONVERSATION ---\n"
            "Notes on what you and the user already discussed before the recent messages, most recent first. Treat "
            "them as shared history: build on them and don't re-ask what is settled, but never announce, list or "
            "recite them.\n"
            "- (just now) Newest\n- (an hour ago) Middle\n- (2 hours ago) Older\n---");

  const auto lines = [&](std::vector<RecapEntry> entries, std::int64_t tokens) {
    const auto text = recapSection(entries, now, tokens);
    std::vector<std::string> shown;
    if (!text) return shown;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("- (")) shown.push_back(line);
    }
    return shown;
  };
  // "- (just now) " is 13 bytes.
  EXPECT_THAT(lines({{now, std::string(87, 'a')}}, 10), ElementsAre(std::string(24, 'a').insert(0, "- (just now) ") + "…"))
      << "a first line over the whole budget is shortened";
  EXPECT_THAT(lines({{now, std::string(17, 'a')}, {now - 1s, std::string(7, 'b')}}, 10),
              ElementsAre("- (just now) " + std::string(17, 'a')))
      << "30 bytes and 20 more do not fit 40";
  EXPECT_THAT(lines({{now, "a"}, {now - 1s, std::string(40, 'b')}, {now - 2s, "c"}}, 10),
              ElementsAre("- (just now) a"))
      << "a later, shorter line is left out as well";
  EXPECT_EQ(recapSection({{now, "a"}}, now, 0), std::nullopt);
  EXPECT_EQ(recapSection({}, now, 600), std::nullopt);
  EXPECT_EQ(truncated("ab€", 7), "ab…") << "the 3-byte character is dropped whole";
  EXPECT_EQ(truncated("abc", 2), "…");

  struct Budget {
    std::optional<std::string> value;
    std::int64_t tokens;
  };
  for (const auto& c : std::vector<Budget>{{std::nullopt, 600}, {"800", 800},  {"+800", 800}, {" 800", 600},
                                           {"", 600},           {"-5", -5},    {"0", 0},      {"8e2", 600},
                                           {"+-5", 600},        {"99999999999999999999", 600}}) {
    kyr::KyrHome::Environment environment;
    if (c.value) environment["QUIB_RECAP_MAX_TOKENS"] = *c.value;
    EXPECT_EQ(recapMaxTokens(environment), c.tokens) << c.value.value_or("(unset)");
  }
  EXPECT_TRUE(recapSection({{now, "a"}}, now, std::numeric_limits<std::int64_t>::max())) << "no overflow";
}

TEST(RecapLedger, CondensesWithTheTurnsModelOrFallsBack) {
  quib::testing::CoreHome home;
  quib::testing::Router router;
  QuibCore core(kyr::StackMode::open(), nullptr, {.logger = home.logger()});
  RecapLedger ledger(core, nullptr);
  const std::string summary = "**Title**\nThe user asked about **tides**.";
  const auto answering = [&](const std::string& content) {
    router.vendors.server.answer(
        "POST", quib::testing::mistralChatPath,
        quib::testing::mistralAnswer(nlohmann::json{{"role", "assistant"}, {"content", content}}.dump()));
    return ledger.condenseRecap(summary, router.provider, LLMProvider::mistral);
  };
  EXPECT_EQ(answering("  The user asked about tides; you explained them.\n"),
            "The user asked about tides; you explained them.");
  const auto sent = router.body(0);
  EXPECT_EQ(sent["max_tokens"], 160);
  EXPECT_EQ(sent["messages"][0]["content"], std::string(RecapLedger::kCondensePrompt));
  EXPECT_EQ(RecapLedger::kCondensePrompt.size(), 359u);
  EXPECT_EQ(answering(" Unknown \n"), "The user asked about tides.");
  EXPECT_EQ(answering("Unknown."), "Unknown.");
  router.vendors.server.answer("POST", quib::testing::mistralChatPath, http::testing::ScriptedAnswer::json("{}", 500));
  EXPECT_EQ(ledger.condenseRecap(summary, router.provider, LLMProvider::mistral), "The user asked about tides.");
}

// A node that keeps documents filed to it and answers documents requests
// with them, as memory nodes do; it can be told to answer slowly.
struct LedgerNode {
  std::mutex lock;
  std::map<std::string, std::vector<std::string>> documents;
  std::chrono::milliseconds delay{0};

  FakeSessionNode::Answer answer() {
    return [this](const Message& request) -> std::optional<Message> {
      std::this_thread::sleep_for(delay);
      std::lock_guard guard(lock);
      Message reply;
      if (request.has_index_request()) {
        for (const auto& item : request.index_request().items()) {
          documents[item.document_id()] = {item.texts().begin(), item.texts().end()};
        }
        reply.mutable_index_response()->set_success(true);
      } else if (request.has_documents_request()) {
        auto* response = reply.mutable_documents_response();
        for (const auto& id : request.documents_request().document_ids()) {
          if (!documents.contains(id)) continue;
          auto* document = response->add_documents();
          document->set_id(id);
          for (const auto& text : documents[id]) document->add_texts(text);
        }
      } else if (request.has_remove_request()) {
        for (const auto& id : request.remove_request().document_ids()) documents.erase(id);
        reply.mutable_remove_response()->set_success(true);
      }
      return reply;
    };
  }
};

TEST(RecapLedger, RecordsHydratesAndClearsThroughTheNodes) {
  FanoutHarness h;
  quib::testing::Router router;
  router.vendors.server.answer("POST", quib::testing::mistralChatPath,
                               quib::testing::mistralAnswer(R"({"role":"assistant","content":"New recap."})"));
  LedgerNode stored;
  stored.documents["chat-recap-alice"] = {"[2025-03-01T09:30:00Z] Stored recap."};
  auto& node = h.addNode(stored.answer());
  auto ledger = std::make_shared<RecapLedger>(*h.core, h.fanout, [] { return kyr::KyrHome::Environment{}; });

  // Written under the lower-cased owner whatever case the turn gives.
  ledger->recordRecap("summary", partner("Alice"), router.provider, LLMProvider::mistral);
  h.core->drainWrites();
  const auto requests = node.requests();
  const auto write = std::find_if(requests.begin(), requests.end(), [](const auto& m) { return m.has_index_request(); });
  ASSERT_NE(write, requests.end());
  EXPECT_EQ(write->index_request().owner_id(), "alice");
  EXPECT_EQ(write->index_request().group_id(), "memory-alice");
  EXPECT_EQ(write->index_request().items(0).document_id(), "chat-recap-alice");
  EXPECT_EQ(write->index_request().items(0).name(), "Chat recap");
  EXPECT_EQ(write->index_request().items(0).texts_size(), 2) << "the stored entry and the new one";
  EXPECT_THAT(h.home.eventLines(),
              HasSubstr(R"("msg":"📝 Recap recorded (2 entries) for owner: Alice","service":"Quib","event":"Recap")"));

  // A fresh ledger reads it back for the same partner, in any case.
  RecapLedger fresh(*h.core, h.fanout, [] { return kyr::KyrHome::Environment{}; });
  const auto hydration = fresh.startRecapHydration(partner("ALICE"));
  ASSERT_TRUE(hydration);
  EXPECT_FALSE(fresh.startRecapHydration(partner("alice"))) << "one fetch at a time";
  const auto section = fresh.recapSection(partner("alice"), hydration).value_or("");
  EXPECT_THAT(section, HasSubstr(") New recap.\n- ("));
  EXPECT_THAT(section, HasSubstr(") Stored recap.\n---"));
  EXPECT_EQ(fresh.cachedRecapSection(partner("alice")), section);

  fresh.clearRecap(partner("Alice"));
  EXPECT_EQ(fresh.cachedRecapSection(partner("alice")), std::nullopt);
  EXPECT_TRUE(lattix::testing::eventually([&] {
    std::lock_guard guard(stored.lock);
    return !stored.documents.contains("chat-recap-alice");
  }));
  EXPECT_THAT(h.home.eventLines(), HasSubstr("📝 Recap forgotten for owner: Alice"));
}

TEST(RecapLedger, WaitsBrieflyForTheStoredLedger) {
  FanoutHarness h;
  LedgerNode stored;
  stored.documents["chat-recap-bob"] = {"[2025-03-01T09:30:00Z] Stored recap."};
  stored.delay = 50ms;
  h.addNode(stored.answer());
  RecapLedger ledger(*h.core, h.fanout, [] { return kyr::KyrHome::Environment{}; });
  EXPECT_TRUE(ledger.recapSection(partner("bob"), ledger.startRecapHydration(partner("bob"))));

  stored.delay = 400ms;
  EXPECT_FALSE(ledger.recapSection(partner("carol"), ledger.startRecapHydration(partner("carol"))));
  EXPECT_TRUE(lattix::testing::eventually([&] { return ledger.store().entries(RecapLedger::keyOf(partner("carol"))).has_value(); }));
  EXPECT_EQ(ledger.startRecapHydration(partner("carol")), std::nullopt) << "hydrated by the late fetch";
}

TEST(RecapLedger, KeepsARecapInMemoryWhenTheStoredLedgerIsUnreadable) {
  FanoutHarness h;
  quib::testing::Router router;
  router.vendors.server.answer("POST", quib::testing::mistralChatPath,
                               quib::testing::mistralAnswer(R"({"role":"assistant","content":"Kept recap."})"));
  RecapLedger ledger(*h.core, h.fanout, [] { return kyr::KyrHome::Environment{}; });
  ledger.recordRecap("summary", partner("dana"), router.provider, LLMProvider::mistral);
  EXPECT_THAT(h.home.eventLines(), HasSubstr("Recap: Lattix's ledger unreadable — kept in memory for owner dana"));
  EXPECT_EQ(ledger.cachedRecapSection(partner("dana")), std::nullopt);

  LedgerNode stored;
  auto& node = h.addNode(stored.answer());
  const auto hydration = ledger.startRecapHydration(partner("dana"));
  ASSERT_TRUE(hydration);
  // However loaded the machine, the stored ledger has been read by now.
  hydration->wait();
  EXPECT_THAT(ledger.recapSection(partner("dana"), hydration).value_or(""), HasSubstr(") Kept recap.\n---"));
  for (const auto& request : node.requests()) EXPECT_FALSE(request.has_index_request()) << "nothing was written";
}

}  // namespace
}  // namespace quib
