#include "Quib/api/EmbeddingRecords.h"
#include "Quib/testing/DecodeFailure.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

using testing::answerJSON;
using testing::decodeFailure;
using testing::readBody;

std::string withInputs(std::string_view inputs, std::string_view rest = "") {
  return R"({"inputs":)" + std::string(inputs) + R"(,"quib":{"owner_id":"o"})" + std::string(rest) + "}";
}

TEST(ApiEmbeddingRecords, InputsAreAStringOrAnArrayOfStrings) {
  auto request = readBody<EmbeddingRequest>(withInputs(R"(["abcd",["efgh","ijkl"],[],"",["","wxyz"]])"));
  ASSERT_EQ(request.inputs.size(), 5u);
  EXPECT_EQ(request.inputs[0], EmbeddingInput::string("abcd"));
  EXPECT_EQ(request.inputs[1], EmbeddingInput::array({"efgh", "ijkl"}));
  EXPECT_TRUE(request.inputs[3].isString());
  EXPECT_EQ(request.inputs[4].texts(), (std::vector<std::string>{"", "wxyz"}));
  EXPECT_EQ(answerJSON(request), withInputs(R"(["abcd",["efgh","ijkl"],[],"",["","wxyz"]])"));

  struct Case {
    std::string inputs;
    std::string message;
  };
  const Case refused[] = {
      {"[1]", "Type mismatch for `inputs.0` key, expected `EmbeddingInput` type."},
      {R"(["a",{"text":"b"}])", "Type mismatch for `inputs.1` key, expected `EmbeddingInput` type."},
      {"[null]", "Type mismatch for `inputs.0` key, expected `EmbeddingInput` type."},
      {R"([["a",2]])", "Type mismatch for `inputs.0` key, expected `EmbeddingInput` type."},
      {R"("abcd")", "Type mismatch for `inputs` key, expected `Array<Any>` type."},
  };
  for (const auto& c : refused) EXPECT_EQ(decodeFailure<EmbeddingRequest>(withInputs(c.inputs)), c.message) << c.inputs;
  EXPECT_EQ(decodeFailure<EmbeddingRequest>(R"({"inputs":[]})"), "Coding key `quib` not found.");
  EXPECT_EQ(decodeFailure<EmbeddingRequest>(R"({"quib":{"owner_id":"o"}})"), "Coding key `inputs` not found.");
}

TEST(ApiEmbeddingRecords, MediaTypeAndOptionalMembers) {
  EXPECT_FALSE(readBody<EmbeddingRequest>(withInputs("[]", R"(,"media_type":null)")).mediaType);
  EXPECT_EQ(readBody<EmbeddingRequest>(withInputs("[]", R"(,"media_type":"image")")).mediaType, MediaType::image);
  EXPECT_EQ(decodeFailure<EmbeddingRequest>(withInputs("[]", R"(,"media_type":"code")")),
            "The given data was not valid input: Cannot initialize MediaType from invalid String value code");
  EXPECT_EQ(answerJSON(readBody<EmbeddingRequest>(withInputs("[]"))), withInputs("[]"));

  auto request = readBody<EmbeddingRequest>(
      R"({"inputs":["a"],"model":"m","encoding_format":"float","dimensions":3,"user":"u","batch_size":2,)"
      R"("sanitize":true,"update":{"document_id":"d","operation":"remove"},"quib":{"owner_id":"o"},"tags":[["t"]],)"
      R"("media_type":"text","metadata":["AAE=",null],"names":["n"]})");
  EXPECT_EQ(answerJSON(request),
            R"({"inputs":["a"],"model":"m","encoding_format":"float","dimensions":3,"user":"u","batch_size":2,)"
            R"("sanitize":true,"update":{"document_id":"d","operation":"remove"},"quib":{"owner_id":"o"},"tags":[["t"]],)"
            R"("media_type":"text","metadata":["AAE=",null],"names":["n"]})");
  EXPECT_EQ(decodeFailure<EmbeddingRequest>(withInputs("[]", R"(,"metadata":["not base64!"])")),
            "The given data was not valid input: Encountered Data is not valid Base64.");
}

TEST(ApiEmbeddingRecords, ParallelArraysShorterThanTheInputsLeaveLaterInputsWithout) {
  auto request = readBody<EmbeddingRequest>(
      withInputs(R"(["a","b","c"])", R"(,"tags":[["t1"],[]],"metadata":[null,"AAE="],"names":["first"])"));
  EXPECT_EQ(request.tagsFor(0), (std::vector<std::string>{"t1"}));
  EXPECT_EQ(request.tagsFor(1), std::nullopt);
  EXPECT_EQ(request.tagsFor(2), std::nullopt);
  EXPECT_EQ(request.nameFor(0), "first");
  EXPECT_EQ(request.nameFor(1), std::nullopt);
  EXPECT_EQ(request.metadataFor(0), std::nullopt);
  EXPECT_EQ(request.metadataFor(1), (std::vector<std::byte>{std::byte{0}, std::byte{1}}));
  EXPECT_EQ(request.metadataFor(2), std::nullopt);
  auto bare = readBody<EmbeddingRequest>(withInputs(R"(["a"])"));
  EXPECT_EQ(bare.tagsFor(0), std::nullopt);
  EXPECT_EQ(bare.nameFor(0), std::nullopt);
}

TEST(ApiEmbeddingRecords, AcknowledgementCarriesNoVectors) {
  EmbeddingResponse answer;
  answer.success = false;
  answer.user = User{};
  EXPECT_EQ(answerJSON(answer),
            R"({"object":"list","model":"mistral-embed","usage":{"prompt_tokens":0,"total_tokens":0},)"
            R"("success":false,"user":{"groups":[]}})");
  answer.user.reset();
  EXPECT_EQ(answerJSON(answer),
            R"({"object":"list","model":"mistral-embed","usage":{"prompt_tokens":0,"total_tokens":0},"success":false})");
  EXPECT_FALSE(readBody<EmbeddingResponse>(answerJSON(answer)).user);
  EXPECT_EQ(decodeFailure<EmbeddingResponse>(R"({"object":"list","model":"m","usage":{"prompt_tokens":0},"success":true})"),
            "Coding key `total_tokens` not found.");
}

}  // namespace
}  // namespace quib
