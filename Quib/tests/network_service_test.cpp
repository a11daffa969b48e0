#include "Kyr/home/KyrHome.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "Quib/providers/ChatWire.h"
#include "Quib/providers/EmbeddingWire.h"
#include "Quib/providers/MessagesWire.h"
#include "Quib/providers/NetworkService.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/testing/Vendors.h"
#include "http/client/TransferError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace quib {
namespace {

using http::testing::ScriptedAnswer;
using testing::Vendors;
using Chat = Requests::Chat::Get;

Chat chatRequest() { return {.model = "mistral-small", .messages = {{"user", std::nullopt, "Hi"}}, .maxTokens = 8}; }

TEST(NetworkService, SendsAMistralRequestWithItsCredentialAndDecodesTheAnswer) {
  Vendors vendors;
  vendors.server.answer("POST", testing::mistralChatPath, testing::mistralAnswer(R"({"role":"assistant","content":"yes"})"));
  auto result = vendors.client(BaseEndpoint::mistral).request(chatRequest());
  EXPECT_EQ(result.choices.at(0).message.content, "yes");

  auto seen = vendors.server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Authorization"), "Bearer mistral-key");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(seen.body),
            nlohmann::json::parse(R"({"model":"mistral-small","messages":[{"role":"user","content":"Hi"}],"max_tokens":8})"));
  auto lines = vendors.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "info [NetworkService] Sending POST request to: " + vendors.server.baseUrl() + "/v1/chat/completions");
  EXPECT_EQ(lines[1], "info [NetworkService] Request completed successfully");
  EXPECT_EQ(vendors.log.text().find("mistral-key"), std::string::npos);
}

TEST(NetworkService, SendsATinkerRequestUnderItsApiPath) {
  Vendors vendors;
  vendors.server.answer("POST", testing::tinkerMessagesPath, testing::messagesAnswer(R"([{"type":"text","text":"ok"}])"));
  auto client = vendors.client(BaseEndpoint::tinker);
  EXPECT_EQ(client.endpoint(), vendors.server.baseUrl() + "/services/tinker-prod/anthropic/api/");
  auto result = client.request(Requests::Messages::Create{.model = "a/b", .messages = {{"user", "Hi"}}, .maxTokens = 9});
  EXPECT_EQ(result.text(), "ok");
  auto seen = vendors.server.requests().at(0);
  EXPECT_EQ(seen.header("x-api-key"), "tinker-key");
  EXPECT_EQ(seen.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_FALSE(seen.header("Authorization"));
}

TEST(NetworkService, SendsTheBackendKeyOnlyWhenTheSettingExists) {
  Vendors vendors;
  vendors.server.answer("POST", "/v1/embeddings", ScriptedAnswer::json(R"({"object":"list","data":[],"model":"m",
      "usage":{"prompt_tokens":0,"total_tokens":0,"completion_tokens":0}})"));
  Requests::Embedding::Get request{{"a"}, "mistral-embed", "float"};
  auto backend = vendors.client(BaseEndpoint::supabase);
  backend.request(request);
  vendors.set("SUPABASE_ANON_KEY", "");
  EXPECT_FALSE(backend.apiKeyIfPresent());
  backend.request(request);
  auto seen = vendors.server.requests();
  EXPECT_FALSE(seen.at(0).header("Authorization"));
  EXPECT_FALSE(seen.at(0).header("apikey"));
  EXPECT_EQ(seen.at(1).header("Authorization"), "Bearer");  // "Bearer " as the stand-in trims it
  EXPECT_EQ(seen.at(1).header("apikey"), "");
}

TEST(NetworkService, AMissingOrEmptyKeyFailsBeforeAnythingIsSent) {
  kyr::testing::TemporaryDirectory directory;
  kyr::KyrHome home(directory.path());
  Vendors vendors;
  vendors.set("MISTRAL_API_KEY", "");
  vendors.unset("TINKER_API_KEY");
  kyr::ProviderKeyStore stored(home, vendors.environment());
  stored.write(kyr::ProviderKeyStore::mistralAPIKey, "", kyr::ProviderKeyRecord::Source::typed,
               kyr::StackIdentity::stack(), std::chrono::system_clock::now());
  NetworkService mistral({BaseEndpoint::mistral}, vendors.log.logger(), vendors.endpoints(), stored,
                         vendors.environment());
  try {
    mistral.request(chatRequest());
    FAIL() << "sent";
  } catch (const ProviderUnavailable& error) {
    EXPECT_STREQ(error.what(),
                 "Missing MISTRAL_API_KEY \u2014 add it to Quib's .env or export it before starting Quib.");
  }
  EXPECT_THROW(vendors.client(BaseEndpoint::tinker).request(Requests::Messages::Create{.model = "a/b"}),
               ProviderUnavailable);
  EXPECT_EQ(vendors.server.requestCount(), 0u);
  EXPECT_EQ(vendors.log.text(), "");
}

TEST(NetworkService, ARefusedStatusIsLoggedInShortAndFails) {
  Vendors vendors;
  struct Case {
    unsigned status;
    std::string body;
    std::string logged;
  } cases[] = {
      {404, R"({"error":"no such model"})", R"({"error":"no such model"})"},
      {401, "denied", "denied"},
      {403, "\xff\xfe", "<non-UTF8 body>"},
      {500, std::string(5000, 'x'), std::string(2048, 'x') + "\u2026 (5000 bytes)"},
  };
  for (const auto& c : cases) {
    vendors.server.answerOnce("POST", testing::mistralChatPath, ScriptedAnswer::text(c.body, c.status));
    try {
      vendors.client(BaseEndpoint::mistral).request(chatRequest());
      FAIL() << c.status;
    } catch (const NetworkError& error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::invalidResponse);
      EXPECT_STREQ(error.what(), "Invalid response data.");
    }
    EXPECT_EQ(vendors.log.lines().back(),
              "warning [NetworkService] Non-2xx response (" + std::to_string(c.status) + "): " + c.logged);
  }
}

TEST(NetworkService, AnswersDecodeStrictlyAndReadSpelledNonFiniteNumbers) {
  Vendors vendors;
  vendors.server.answerOnce("POST", "/v1/embeddings", ScriptedAnswer::json(R"({"object":"list","model":"m",
      "data":[{"object":"embedding","embedding":["NaN","-\u221e",1],"index":0}],
      "usage":{"prompt_tokens":1,"total_tokens":1,"completion_tokens":0}})"));
  auto result = vendors.client(BaseEndpoint::mistral).request(Requests::Embedding::Get{{"a"}, "mistral-embed", "float"});
  EXPECT_TRUE(std::isnan(result.data.at(0).embedding.at(0)));
  EXPECT_EQ(result.data.at(0).embedding.at(1), -std::numeric_limits<float>::infinity());

  vendors.server.answerOnce("POST", testing::mistralChatPath, ScriptedAnswer::json(R"({"id":"x"})"));
  EXPECT_THROW(vendors.client(BaseEndpoint::mistral).request(chatRequest()), platform::json::DecodeError);
  EXPECT_EQ(vendors.log.lines().back().find("completed"), std::string::npos);
}

TEST(NetworkService, ARequestThatCannotBeWrittenIsNeverSent) {
  Vendors vendors;
  Chat request = chatRequest();
  request.temperature = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(vendors.client(BaseEndpoint::mistral).request(request), platform::json::EncodeError);
  EXPECT_EQ(vendors.server.requestCount(), 0u);
}

TEST(NetworkService, TransportFailuresPassThrough) {
  Vendors vendors;
  vendors.server.answer("POST", testing::mistralChatPath, ScriptedAnswer::dropConnection());
  EXPECT_THROW(vendors.client(BaseEndpoint::mistral).request(chatRequest()), http::TransferError);
}

TEST(NetworkService, AConfigurationIsWrittenAsItsEndpointsHost) {
  VendorEndpoints endpoints;
  endpoints.tinker = "https://tinker.example.org";
  struct Coding {
    const VendorEndpoints& endpoints;
    NetworkService::Configuration configuration;
    void encode(platform::json::Encoder& out) const { configuration.encode(out, endpoints); }
  };
  for (const BaseEndpoint base : {BaseEndpoint::mistral, BaseEndpoint::tinker, BaseEndpoint::supabase}) {
    const std::string text = platform::json::encode(Coding{endpoints, {base}});
    const auto document = platform::json::parse(text);
    EXPECT_EQ(text, R"({"base":")" + endpoints.host(base) + R"("})");
    EXPECT_EQ(NetworkService::Configuration::decode(platform::json::Decoder(document, {}), endpoints).base, base);
  }
  for (const char* text : {R"({"base":"API.MISTRAL.AI"})", R"({"base":"elsewhere.example"})", R"({})"}) {
    const auto document = platform::json::parse(text);
    EXPECT_THROW(NetworkService::Configuration::decode(platform::json::Decoder(document, {}), endpoints),
                 platform::json::DecodeError)
        << text;
  }
}

}  // namespace
}  // namespace quib
