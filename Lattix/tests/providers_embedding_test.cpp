#include "Lattix/providers/embedding/EmbeddingModelProvider.h"
#include "Lattix/providers/vendor/UpstreamError.h"
#include "Lattix/testing/Eventually.h"
#include "Lattix/testing/Vendor.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

using namespace std::chrono_literals;
using http::testing::RecordedRequest;
using http::testing::ScriptedAnswer;
using lattix::EmbedderHealth;
using lattix::EmbedderNotReady;
using lattix::EmbeddingBackpressureError;
using lattix::EmbeddingData;
using lattix::EmbeddingModelProvider;
using lattix::EmbeddingOutput;
using lattix::EmbeddingRole;
using lattix::HandOverSlots;
using lattix::testing::eventually;
using http::testing::standInVector;
using lattix::testing::Vendor;

namespace {

struct ProviderOverStandIn : Vendor {
  ProviderOverStandIn() { server.serveEmbeddings(); }
  EmbeddingModelProvider provider{log.logger(), client()};
};

std::vector<std::string> inputsOf(const RecordedRequest& request) {
  return nlohmann::json::parse(request.body).at("input").get<std::vector<std::string>>();
}

}  // namespace

TEST(EmbeddingModelProvider, SendsTextsTwoHundredFiftySixAtATimeAndSumsTheUsage) {
  ProviderOverStandIn vendor;
  std::vector<std::string> texts;
  for (int i = 0; i < 257; ++i) texts.push_back("text " + std::to_string(i));

  auto embedded = vendor.provider.run(texts, *vendor.log, EmbeddingRole::document);

  auto seen = vendor.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(inputsOf(seen[0]).size(), 256u);
  EXPECT_EQ(inputsOf(seen[1]), std::vector<std::string>{"text 256"});
  ASSERT_EQ(embedded.result.size(), 257u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(embedded.result[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(embedded.result[i].object, "embedding");
    EXPECT_EQ(*embedded.result[i].embedding.asFloats(), standInVector(texts[i]));
  }
  EXPECT_EQ(embedded.usage.promptTokens, 257);
  EXPECT_EQ(embedded.usage.totalTokens, 257);
  EXPECT_EQ(embedded.usage.completionTokens, 0);
  EXPECT_EQ(embedded.usage.requestCount, std::nullopt);
  EXPECT_NE(vendor.log.text().find("debug Received embeddings in "), std::string::npos);
  EXPECT_NE(vendor.log.text().find("ms (2 batch(es), 257 text(s))"), std::string::npos);

  auto none = vendor.provider.run({}, *vendor.log, EmbeddingRole::query);
  EXPECT_TRUE(none.result.empty());
  EXPECT_EQ(none.usage, lattix::EmbeddingUsage{});
  EXPECT_EQ(vendor.server.requestCount(), 2u);
  EXPECT_EQ(vendor.provider.load(), HandOverSlots::Load{});
}

TEST(EmbeddingModelProvider, IdenticalRequestsInFlightShareOneVendorCall) {
  ProviderOverStandIn vendor;
  vendor.server.answerOnce(
      "POST", "/v1/embeddings",
      http::testing::embeddingsAnswer(
          RecordedRequest{"POST", "/v1/embeddings", "/v1/embeddings", {}, R"({"input":["a","b"]})"})
          .after(300ms));
  auto first = std::async(std::launch::async, [&] {
    return vendor.provider.run({"a", "b"}, *vendor.log, EmbeddingRole::query);
  });
  ASSERT_TRUE(vendor.server.waitForRequests(1, 5s));
  auto second = vendor.provider.run({"a", "b"}, *vendor.log, EmbeddingRole::query);

  EXPECT_EQ(first.get().result, second.result);
  EXPECT_EQ(vendor.server.requestCount(), 1u);

  // The same texts for another role are another request.
  vendor.provider.run({"a", "b"}, *vendor.log, EmbeddingRole::document);
  EXPECT_EQ(vendor.server.requestCount(), 2u);
}

TEST(EmbeddingModelProvider, AVendorErrorReachesEveryAttachedCallerAndIsNotRemembered) {
  ProviderOverStandIn vendor;
  vendor.server.answerOnce("POST", "/v1/embeddings", ScriptedAnswer::json(R"({"message":"busy"})", 503).after(300ms));
  auto first =
      std::async(std::launch::async, [&] { return vendor.provider.run({"x"}, *vendor.log, EmbeddingRole::document); });
  ASSERT_TRUE(vendor.server.waitForRequests(1, 5s));
  EXPECT_THROW(vendor.provider.run({"x"}, *vendor.log, EmbeddingRole::document), lattix::UpstreamError);
  try {
    first.get();
    ADD_FAILURE() << "the vendor's refusal was not reported";
  } catch (const lattix::UpstreamError& error) {
    EXPECT_STREQ(error.what(), "the embeddings API answered with an error (HTTP 503)");
    EXPECT_EQ(error.status(), 502u);
  }
  EXPECT_EQ(vendor.server.requestCount(), 1u);
  EXPECT_EQ(vendor.provider.load(), HandOverSlots::Load{});
  // Reported as failing until a call succeeds.
  EXPECT_EQ(vendor.provider.serviceFailure(), "the embeddings API answered with an error (HTTP 503)");

  EXPECT_EQ(vendor.provider.run({"x"}, *vendor.log, EmbeddingRole::document).result.size(), 1u);
  EXPECT_EQ(vendor.provider.serviceFailure(), std::nullopt);
}

TEST(EmbeddingModelProvider, RefusesDocumentWorkBeyondFiftyWaitersWhileQueriesStillOvertake) {
  ProviderOverStandIn vendor;
  // The first three calls hold the vendor until every waiter is in line; the
  // first of them ends a second before the others, so that the call it hands
  // its slot to reaches the vendor alone.
  for (auto hold : {2500ms, 3500ms, 3500ms}) {
    vendor.server.answerOnce(
        "POST", "/v1/embeddings",
        ScriptedAnswer::json(
            R"({"object":"list","data":[],"model":"m","usage":{"prompt_tokens":0,"total_tokens":0,"completion_tokens":0}})")
            .after(hold));
  }
  std::vector<std::future<void>> callers;
  auto call = [&](std::string text, EmbeddingRole role) {
    callers.push_back(
        std::async(std::launch::async, [&vendor, text, role] { vendor.provider.run({text}, *vendor.log, role); }));
  };
  for (int i = 0; i < 3; ++i) {
    call("running " + std::to_string(i), EmbeddingRole::document);
    ASSERT_TRUE(vendor.server.waitForRequests(i + 1, 5s));
  }
  for (int i = 0; i < 50; ++i) call("waiting " + std::to_string(i), EmbeddingRole::document);
  ASSERT_TRUE(eventually([&] { return vendor.provider.load().bulkWaiting == 50; }));

  EXPECT_THROW(vendor.provider.run({"one too many"}, *vendor.log, EmbeddingRole::document), EmbeddingBackpressureError);
  call("query", EmbeddingRole::query);
  ASSERT_TRUE(eventually([&] { return vendor.provider.load().priorityWaiting == 1; }));

  for (auto& caller : callers) caller.get();
  auto seen = vendor.server.requests();
  ASSERT_EQ(seen.size(), 54u);
  EXPECT_EQ(inputsOf(seen[3]), std::vector<std::string>{"query"});
  for (const auto& request : seen) EXPECT_NE(inputsOf(request), std::vector<std::string>{"one too many"});
  EXPECT_NE(vendor.log.text().find("info [timing] embed slot wait "), std::string::npos);
  EXPECT_NE(vendor.log.text().find("ms (priority=true)"), std::string::npos);

  // Once the line has room the refused request goes through.
  EXPECT_EQ(vendor.provider.run({"one too many"}, *vendor.log, EmbeddingRole::document).result.size(), 1u);
}

TEST(EmbeddingModelProvider, HasNoModelLifecycle) {
  ProviderOverStandIn vendor;
  EXPECT_EQ(vendor.provider.vectorSpace(), "mistral-embed@1024");
  EXPECT_EQ(vendor.provider.health(), std::nullopt);
}

TEST(EmbeddingModelProvider, PreprocessingRunsThirtyBodiesAtOnceAndAFailingBodyFreesItsSlot) {
  ProviderOverStandIn vendor;
  lattix::EmbeddingProviding& provider = vendor.provider;
  std::atomic<int> running = 0;
  std::latch thirtyIn(30);
  std::promise<void> letGo;
  auto released = letGo.get_future().share();

  std::vector<std::future<int>> bodies;
  for (int i = 0; i < 30; ++i) {
    bodies.push_back(std::async(std::launch::async, [&, i] {
      return provider.withPreprocessSlot([&, i] {
        ++running;
        thirtyIn.count_down();
        released.wait();
        --running;
        if (i == 0) throw std::runtime_error("preparation failed");
        return i;
      });
    }));
  }
  thirtyIn.wait();
  std::atomic<bool> lateStarted = false;
  auto late = std::async(std::launch::async, [&] {
    return provider.withPreprocessSlot([&] {
      lateStarted = true;
      return 30;
    });
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(lateStarted);
  EXPECT_EQ(running, 30);

  letGo.set_value();
  EXPECT_THROW(bodies[0].get(), std::runtime_error);
  for (int i = 1; i < 30; ++i) EXPECT_EQ(bodies[i].get(), i);
  EXPECT_EQ(late.get(), 30);
}

TEST(HandOverSlots, APriorityWaiterOvertakesBulkWaitersAndEachLineIsFirstComeFirstServed) {
  HandOverSlots slots(1, 2);
  ASSERT_TRUE(slots.acquire());
  std::mutex orderMutex;
  std::vector<std::string> order;
  std::vector<std::thread> waiters;
  auto wait = [&](std::string name, HandOverSlots::Line line, std::size_t inLine) {
    waiters.emplace_back([&, name, line] {
      ASSERT_TRUE(slots.acquire(line));
      {
        std::lock_guard lock(orderMutex);
        order.push_back(name);
      }
      slots.release();
    });
    ASSERT_TRUE(eventually([&] {
      auto load = slots.load();
      return (line == HandOverSlots::Line::bulk ? load.bulkWaiting : load.priorityWaiting) == inLine;
    }));
  };
  wait("bulk 1", HandOverSlots::Line::bulk, 1);
  wait("bulk 2", HandOverSlots::Line::bulk, 2);
  EXPECT_FALSE(slots.acquire(HandOverSlots::Line::bulk));
  wait("query 1", HandOverSlots::Line::priority, 1);
  wait("query 2", HandOverSlots::Line::priority, 2);

  slots.release();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"query 1", "query 2", "bulk 1", "bulk 2"}));
  EXPECT_EQ(slots.load(), HandOverSlots::Load{});
}

TEST(EmbedderNotReady, DescribesTheModelsPhase) {
  struct Case {
    EmbedderHealth::Phase phase;
    std::optional<double> progress;
    std::optional<std::string> error;
    const char* description;
  };
  const Case cases[] = {
      {EmbedderHealth::Phase::failed, std::nullopt, std::nullopt, "embedding model failed to load: unknown error"},
      {EmbedderHealth::Phase::failed, std::nullopt, "disk full", "embedding model failed to load: disk full"},
      {EmbedderHealth::Phase::downloading, 0.999, std::nullopt, "embedding model downloading 99%"},
      {EmbedderHealth::Phase::downloading, 0.426, std::nullopt, "embedding model downloading 42%"},
      {EmbedderHealth::Phase::downloading, std::nullopt, std::nullopt, "embedding model downloading"},
      {EmbedderHealth::Phase::downloading, std::nan(""), std::nullopt, "embedding model downloading"},
      {EmbedderHealth::Phase::loading, std::nullopt, std::nullopt, "embedding model loading"},
      {EmbedderHealth::Phase::idle, std::nullopt, std::nullopt, "embedding model idle"},
  };
  for (const auto& c : cases) {
    EmbedderHealth health{"m", std::nullopt, "m@8", c.phase, c.progress, c.error};
    EXPECT_STREQ(EmbedderNotReady(health).what(), c.description);
  }
}

TEST(EmbedderHealth, WritesPresentFieldsOnlyAndRefusesUnknownPhases) {
  EmbedderHealth downloading{"org/model", "abc",       "org/model@abc", EmbedderHealth::Phase::downloading,
                             0.5,         std::nullopt};
  auto text = platform::json::encode(downloading);
  EXPECT_EQ(
      text,
      R"({"model":"org\/model","revision":"abc","vectorSpace":"org\/model@abc","phase":"downloading","progress":0.5})");
  EXPECT_EQ(platform::json::decode<EmbedderHealth>(text), downloading);

  EmbedderHealth ready{"m", std::nullopt, "m", EmbedderHealth::Phase::ready, std::nullopt, std::nullopt};
  EXPECT_EQ(platform::json::encode(ready), R"({"model":"m","vectorSpace":"m","phase":"ready"})");
  EXPECT_THROW(platform::json::decode<EmbedderHealth>(R"({"model":"m","vectorSpace":"m","phase":"Ready"})"),
               platform::json::DecodeError);
  EXPECT_THROW(platform::json::decode<EmbedderHealth>(R"({"model":"m","phase":"ready"})"), platform::json::DecodeError);
}

TEST(EmbeddingData, WritesFloatsOrBase64AndReadsEitherForm) {
  EXPECT_EQ(platform::json::encode(EmbeddingData{"embedding", EmbeddingOutput::floats({0.5f, -1.0f}), 2}),
            R"({"object":"embedding","embedding":[0.5,-1],"index":2})");
  EXPECT_EQ(platform::json::encode(EmbeddingData{"embedding", EmbeddingOutput::base64("AAAA"), 0}),
            R"({"object":"embedding","embedding":"AAAA","index":0})");

  auto floats = platform::json::decode<EmbeddingData>(R"({"object":"embedding","embedding":[1,2],"index":0})");
  EXPECT_EQ(floats.embedding, EmbeddingOutput::floats({1.0f, 2.0f}));
  auto text = platform::json::decode<EmbeddingData>(R"({"object":"embedding","embedding":"AAAA","index":0})");
  EXPECT_EQ(text.embedding, EmbeddingOutput::base64("AAAA"));
  for (const char* bad : {R"({"object":"embedding","embedding":{},"index":0})",
                          R"({"object":"embedding","embedding":["a"],"index":0})"}) {
    try {
      platform::json::decode<EmbeddingData>(bad);
      FAIL() << bad;
    } catch (const platform::json::DecodeError& error) {
      EXPECT_EQ(error.kind(), platform::json::DecodeError::Kind::typeMismatch);
      EXPECT_EQ(error.typeName(), "EmbeddingOutput");
    }
  }
}
