#include "Quib/api/ChatResponses.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

#include <limits>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

ChatCompletionResponse plainAnswer() {
  ChatCompletionResponse response;
  response.id = "api-chatcmpl-0A1B";
  response.created = 1700000000;
  response.model = "api-mistral-large-4";
  response.choices = {{0, {"assistant", ""}, "stop"}};
  response.usage = {12, 3, 15};
  response.serviceTier = "default";
  return response;
}

TEST(ApiChatResponses, WholeAnswerWritesItsKeysInOrderAndNeverTheConstants) {
  auto response = plainAnswer();
  EXPECT_EQ(answerJSON(response),
            R"({"id":"api-chatcmpl-0A1B","object":"chat.completion","created":1700000000,"model":"api-mistral-large-4",)"
            R"("choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}],)"
            R"("usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15},"service_tier":"default",)"
            R"("references":[],"auto_memory":false})");

  response.references = {{"d1", "p1", "o", "N1", 2}};
  Varo::Contribution contribution;
  Varo::Owner owner;
  owner.lattixId = "N1";
  owner.documentIds = {"d1"};
  owner.influence = {{"d1", 0.5}};
  owner.royalty = 0.25;
  owner.spans = {{0, 4}};
  owner.earning = 0.1;
  contribution.owners = {owner};
  contribution.totalPayout = 0.1;
  contribution.ledger = Varo::TokenLedger{{{"m", 1, 2, 0.5}}};
  response.contribution = contribution;
  response.autoMemory = true;
  response.tone = OrlanzaTone{0.4f, 0.9f, 1.1f, 20};
  response.personality = "sage";
  response.orlanza = nlohmann::json{{"turn_id", "t"}, {"gate", 0.5}};
  EXPECT_EQ(answerJSON(response),
            R"({"id":"api-chatcmpl-0A1B","object":"chat.completion","created":1700000000,"model":"api-mistral-large-4",)"
            R"("choices":[{"index":0,"message":{"role":"assistant","content":""},"finish_reason":"stop"}],)"
            R"("usage":{"prompt_tokens":12,"completion_tokens":3,"total_tokens":15},"service_tier":"default",)"
            R"("references":[{"id":"d1","partition_id":"p1","owner_id":"o","lattix_id":"N1","shard_index":2}],)"
            R"("contribution":{"owners":[{"lattix_id":"N1","document_ids":["d1"],"influence":{"d1":0.5},"royalty":0.25,)"
            R"("spans":[{"lower":0,"upper":4}],"earning":0.1}],"total_payout":0.1,"service_charge":0,"total_cost":0,)"
            R"("ledger":{"lines":[{"model":"m","prompt_tokens":1,"completion_tokens":2,"credits":0.5}]}},)"
            R"("auto_memory":true,"tone":{"temperature":0.4,"top_p":0.9,"repetition_penalty":1.1,)"
            R"("repetition_context_size":20},"personality":"sage","orlanza":{"gate":0.5,"turn_id":"t"}})");

  // Read back, it is the same answer.
  auto back = readBody<ChatCompletionResponse>(answerJSON(response));
  EXPECT_EQ(answerJSON(back), answerJSON(response));
}

TEST(ApiChatResponses, ReadingNeedsWhatIsAlwaysWrittenButNotTheConstants) {
  const std::string head =
      R"({"id":"i","created":1,"model":"m","choices":[{"index":0,"message":{"role":"assistant","refusal":"r"},)"
      R"("logprobs":"x","finish_reason":"stop"}],"usage":{"prompt_tokens":0,"completion_tokens":0,"total_tokens":0})";
  auto read = readBody<ChatCompletionResponse>(head + R"(,"references":[],"auto_memory":false,"system_fingerprint":"f"})");
  EXPECT_FALSE(read.choices[0].message.content);
  EXPECT_EQ(decodeFailure<ChatCompletionResponse>(head + R"(,"auto_memory":false})"),
            "Coding key `references` not found.");
  EXPECT_EQ(decodeFailure<ChatCompletionResponse>(head + R"(,"references":[]})"),
            "Coding key `auto_memory` not found.");
}

TEST(ApiChatResponses, ChunksWriteChoicesBeforeTheFingerprint) {
  ChatCompletionChunkResponse first;
  first.id = "api-chatcmpl-X";
  first.created = 5;
  first.model = "api-m";
  first.choices = {{0, {"assistant", std::nullopt, std::nullopt}, std::nullopt}};
  first.references = {{"d", "p", "o", std::nullopt, std::nullopt}};
  first.personality = "sage";
  EXPECT_EQ(answerJSON(first),
            R"({"id":"api-chatcmpl-X","object":"chat.completion.chunk","created":5,"model":"api-m",)"
            R"("choices":[{"index":0,"delta":{"role":"assistant"}}],"references":[{"id":"d","partition_id":"p",)"
            R"("owner_id":"o"}],"auto_memory":false,"personality":"sage"})");

  ChatCompletionChunkResponse later;
  later.id = "i";
  later.model = "m";
  later.systemFingerprint = "fp";
  later.choices = {{0, {std::nullopt, "text", "why"}, "stop"}};
  later.autoMemory = true;
  EXPECT_EQ(answerJSON(later),
            R"({"id":"i","object":"chat.completion.chunk","created":0,"model":"m","choices":[{"index":0,)"
            R"("delta":{"content":"text","reasoning":"why"},"finish_reason":"stop"}],"system_fingerprint":"fp",)"
            R"("references":[],"auto_memory":true})");
  auto back = readBody<ChatCompletionChunkResponse>(answerJSON(later));
  EXPECT_EQ(back.systemFingerprint, "fp");
  EXPECT_EQ(back.choices, later.choices);
}

TEST(ApiChatResponses, TextCompletionChoiceAlwaysHoldsIndexZero) {
  auto chunk = readBody<CompletionChunkResponse>(
      R"({"id":"c","object":"other","created":2,"model":"m","choices":[{"text":"t","index":3}],"system_fingerprint":""})");
  EXPECT_EQ(answerJSON(chunk),
            R"({"id":"c","object":"text_completion","created":2,"model":"m","choices":[{"text":"t","index":0}],)"
            R"("system_fingerprint":""})");
  EXPECT_EQ(decodeFailure<CompletionChunkResponse>(R"({"id":"c","created":2,"model":"m","choices":[]})"),
            "Coding key `system_fingerprint` not found.");
}

TEST(ApiChatResponses, ANumberJSONCannotHoldFailsTheWriting) {
  auto response = plainAnswer();
  response.tone = OrlanzaTone{std::numeric_limits<float>::quiet_NaN(), 0.9f, 1.1f, 20};
  EXPECT_THROW(answerJSON(response), platform::json::EncodeError);
}

}  // namespace
}  // namespace quib
