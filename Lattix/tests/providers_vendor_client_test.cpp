#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/providers/vendor/NetworkService.h"
#include "Lattix/testing/Vendor.h"
#include "http/client/TransferError.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using http::testing::DropPoint;
using http::testing::ScriptedAnswer;
using lattix::NetworkError;
using lattix::NetworkService;
using lattix::Requests::Chat::Get;
using http::testing::chatAnswer;
using http::testing::embeddingsAnswer;
using lattix::testing::Vendor;
using EmbeddingGet = lattix::Requests::Embedding::Get;

namespace {

EmbeddingGet embeddingRequest(std::vector<std::string> input) { return {std::move(input), "mistral-embed", "float"}; }

Get chatRequest() { return {"mistral-tiny", {{"system", "be brief"}, {"user", "hi"}}, std::nullopt, std::nullopt}; }

}  // namespace

TEST(VendorClient, PostsCompactJsonWithTheStoredKeyAndDecodesTheReply) {
  Vendor vendor;
  vendor.stack.saveMistralKey("sk-secret-1");
  vendor.server.answer("POST", "/v1/embeddings", embeddingsAnswer);

  auto result = vendor.client().request(embeddingRequest({"ab", "c/d"}));

  ASSERT_EQ(result.data.size(), 2u);
  EXPECT_EQ(result.data[1].embedding, http::testing::standInVector("c/d"));
  EXPECT_EQ(result.data[1].index, 1);
  EXPECT_EQ(result.id, "emb-1");
  EXPECT_EQ(result.usage.promptTokens, 2);
  EXPECT_EQ(result.usage.requestCount, std::nullopt);

  auto seen = vendor.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/embeddings");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-secret-1");
  EXPECT_EQ(seen[0].body, R"({"input":["ab","c\/d"],"model":"mistral-embed","encoding_format":"float"})");

  auto url = vendor.server.baseUrl() + "/v1/embeddings";
  EXPECT_EQ(vendor.log.lines(), (std::vector<std::string>{"info [NetworkService] Sending POST request to: " + url,
                                                          "info [NetworkService] Request completed successfully"}));
  EXPECT_EQ(vendor.log.text().find("sk-secret"), std::string::npos);
}

TEST(VendorClient, WithoutAKeyNothingIsSentUntilAKeyIsSaved) {
  Vendor vendor;
  vendor.stack.keys().remove(kyr::ProviderKeyStore::mistralAPIKey);
  vendor.server.answer("POST", "/v1/chat/completions", chatAnswer("ok"));
  vendor.server.answer("POST", "/v1/embeddings", embeddingsAnswer);
  auto client = vendor.client();
  EXPECT_FALSE(client.hasKey());

  auto refusedWithoutKey = [&](auto call) {
    try {
      call();
      ADD_FAILURE() << "a call without a key must fail";
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::missingKey);
      EXPECT_STREQ(error.what(), "No vendor key is set.");
    }
  };
  refusedWithoutKey([&] { client.request(chatRequest()); });
  refusedWithoutKey([&] { client.request(embeddingRequest({"private text"})); });
  // An empty key is no key.
  vendor.stack.saveMistralKey("");
  refusedWithoutKey([&] { client.request(embeddingRequest({"private text"})); });
  EXPECT_EQ(vendor.server.requestCount(), 0u);

  // A key saved while the client lives is used by its next call.
  vendor.stack.saveMistralKey("sk-late");
  EXPECT_TRUE(client.hasKey());
  EXPECT_EQ(client.request(chatRequest()).choices.at(0).message.content, "ok");
  EXPECT_EQ(vendor.server.requests().at(0).header("Authorization"), "Bearer sk-late");
}

TEST(VendorClient, ChatBodiesLeaveOutAbsentOptions) {
  Vendor vendor;
  vendor.server.answer("POST", "/v1/chat/completions", chatAnswer("fine"));
  auto client = vendor.client();

  client.request(chatRequest());
  auto withOptions = chatRequest();
  withOptions.maxTokens = 800;
  withOptions.temperature = 0;
  client.request(withOptions);

  auto seen = vendor.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(
      seen[0].body,
      R"({"model":"mistral-tiny","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"hi"}]})");
  EXPECT_EQ(
      seen[1].body,
      R"({"model":"mistral-tiny","messages":[{"role":"system","content":"be brief"},{"role":"user","content":"hi"}],"max_tokens":800,"temperature":0})");
}

TEST(VendorClient, ChatRepliesDecodeLenientlyAboutUsageAndStrictlyAboutContent) {
  struct Case {
    const char* reply;
    bool decodes;
    std::optional<std::int64_t> totalTokens;
  };
  const Case cases[] = {
      {R"({"id":"x","object":"chat.completion","created":3,"model":"m","choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":"a"}}]})",
       true, std::nullopt},
      {R"({"choices":[{"message":{"role":"assistant","content":"a"}}],"usage":{"prompt_tokens":4,"completion_tokens":1}})",
       true, std::nullopt},
      {R"({"choices":[{"message":{"role":"assistant","content":"a"}}],"usage":{"total_tokens":9}})", true, 9},
      {R"({"choices":[{"message":{"role":"assistant","content":null}}]})", false, std::nullopt},
      {R"({"choices":[{"message":{"role":"assistant","content":[{"type":"text","text":"a"}]}}]})", false, std::nullopt},
      {R"({"choices":[{"message":{"role":"assistant"}}]})", false, std::nullopt},
      {R"({"object":"chat.completion"})", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Vendor vendor;
    vendor.server.answer("POST", "/v1/chat/completions", ScriptedAnswer::json(c.reply));
    if (c.decodes) {
      auto result = vendor.client().request(chatRequest());
      EXPECT_EQ(result.choices.at(0).message.content, "a");
      EXPECT_EQ(result.usage ? result.usage->totalTokens : std::nullopt, c.totalTokens);
    } else {
      EXPECT_THROW(vendor.client().request(chatRequest()), platform::json::DecodeError);
    }
  }
}

TEST(VendorClient, EmbeddingsTimeOutAfterTenSecondsWhileChatWaitsLonger) {
  Vendor vendor;
  vendor.server.answer("POST", "/v1/embeddings", ScriptedAnswer::json("{}").after(10500ms));
  vendor.server.answer("POST", "/v1/chat/completions", chatAnswer("slow but fine").after(10500ms));
  auto client = vendor.client();

  auto chat = std::async(std::launch::async, [&] { return client.request(chatRequest()); });
  EXPECT_THROW(client.request(embeddingRequest({"x"})), http::TransferError);
  EXPECT_EQ(chat.get().choices.at(0).message.content, "slow but fine");
}

TEST(VendorClient, TransportFailuresAndUnusableAddressesFail) {
  Vendor vendor;
  vendor.server.answer("POST", "/v1/embeddings", ScriptedAnswer::dropConnection());
  EXPECT_THROW(vendor.client().request(embeddingRequest({"x"})), http::TransferError);

  NetworkService unusable(vendor.log.logger(), NetworkService::BaseEndpoint::global, "not a url", vendor.stack.keys());
  try {
    unusable.request(embeddingRequest({"x"}));
    FAIL() << "no URL can be formed";
  } catch (const NetworkError& error) {
    EXPECT_EQ(error.kind(), NetworkError::Kind::invalidRequestUrl);
    EXPECT_STREQ(error.what(), "Invalid request URL.");
  }
}
