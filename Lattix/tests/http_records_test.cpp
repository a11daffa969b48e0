// The JSON bodies of the batch, graph and search routes and their answers:
// the decoder's exact messages, the defaults applied while decoding, and the
// written forms clients read.

#include "Lattix/http/records/EmbeddingResponses.h"
#include "Lattix/store/search/GraphResponse.h"
#include "Lattix/http/records/RequestRecords.h"
#include "Lattix/http/records/SearchResponse.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

namespace lattix {
namespace {

template <class Record>
std::string decodeError(const std::string& body) {
  try {
    platform::json::decode<Record>(body);
  } catch (const platform::json::DecodeError& error) {
    return error.what();
  }
  return "decoded";
}

TEST(HttpRequestRecords, RefuseBadBodiesWithTheDecodersMessage) {
  const struct {
    const char* body;
    std::string message;
  } batch[] = {
      {R"({"inputs":["a",42],"lattix":{"owner_id":"o"}})",
       "Type mismatch for `inputs.1` key, expected `EmbeddingInput` type."},
      {R"({"inputs":[["a",1]],"lattix":{"owner_id":"o"}})",
       "Type mismatch for `inputs.0` key, expected `EmbeddingInput` type."},
      {R"({"inputs":[null],"lattix":{"owner_id":"o"}})",
       "Type mismatch for `inputs.0` key, expected `EmbeddingInput` type."},
      {R"({"inputs":["a"]})", "Coding key `lattix` not found."},
      {R"({"inputs":["a"],"lattix":{}})", "Coding key `owner_id` not found."},
      {R"({"inputs":["a"],"lattix":{"owner_id":"o"},"media_type":"Image"})",
       "The given data was not valid input: Cannot initialize MediaType from invalid String value Image"},
      {R"({"lattix":7,"inputs":"a"})", "Type mismatch for `inputs` key, expected `Array<Any>` type."},
      {R"({"inputs":["a"],"lattix":{"owner_id":"o"},"entities":[[{"kind":"x"}]]})",
       "Coding key `name` not found."},
  };
  for (const auto& c : batch) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(decodeError<EmbeddingBatchRequest>(c.body), c.message);
  }
  EXPECT_EQ(decodeError<SearchRequest>(R"({"query":null,"lattix":{"owner_id":"o"}})"),
            "Value not found for `query` key.");
  EXPECT_EQ(decodeError<GraphRequest>(R"({"lattix":{"owner_id":"o"},"hops":"2"})"),
            "Type mismatch for `hops` key, expected `Int` type.");
  EXPECT_EQ(decodeError<EmbeddingBatchRequest>(R"({"inputs":[],"lattix":{"owner_id":"o"},"metadata":["%%"]})")
                .rfind("The given data was not valid input: ", 0),
            0u);
}

TEST(HttpRequestRecords, ReadInputsPerPositionAndApplyTheSearchDefaults) {
  const auto batch = platform::json::decode<EmbeddingBatchRequest>(
      R"({"inputs":["one",["two","three"]],"lattix":{"owner_id":"o"},"names":["x",null],"media_type":"image",)"
      R"("metadata":[null,"AQI="]})");
  ASSERT_EQ(batch.inputs.size(), 2u);
  EXPECT_TRUE(batch.inputs[0].isString());
  EXPECT_EQ(batch.inputs[1].texts(), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(*batch.names, (std::vector<std::optional<std::string>>{"x", std::nullopt}));
  EXPECT_EQ(batch.mediaType, MediaType::image);
  EXPECT_EQ((*batch.metadata)[1], (std::vector<std::byte>{std::byte{1}, std::byte{2}}));

  const struct {
    const char* body;
    bool train;
    bool expand;
  } searches[] = {
      {R"({"query":"q","lattix":{"owner_id":"o"}})", false, true},
      {R"({"query":"q","expand":null,"train":null,"lattix":{"owner_id":"o"}})", false, true},
      {R"({"query":"q","expand":false,"train":true,"lattix":{"owner_id":"o"}})", true, false},
  };
  for (const auto& c : searches) {
    SCOPED_TRACE(c.body);
    const auto search = platform::json::decode<SearchRequest>(c.body);
    EXPECT_EQ(search.train, c.train);
    EXPECT_EQ(search.expand, c.expand);
  }

  const auto overview = platform::json::decode<GraphRequest>(R"({"lattix":{"owner_id":"o"}})");
  EXPECT_FALSE(overview.entity || overview.query || overview.kinds || overview.hops || overview.limit ||
               overview.includeDocuments);
}

TEST(HttpResponseRecords, WriteOnlyThePresentMembers) {
  EXPECT_EQ(platform::json::encode(EmbeddingBatchResponse{"list", "mistral-embed", {3, 3}, true, std::nullopt}),
            R"({"object":"list","model":"mistral-embed","usage":{"prompt_tokens":3,"total_tokens":3},"success":true})");
  EXPECT_EQ(platform::json::encode(EmbeddingBatchResponse{"list", "mistral-embed", {0, 0}, false, User{}}),
            R"({"object":"list","model":"mistral-embed","usage":{"prompt_tokens":0,"total_tokens":0},)"
            R"("success":false,"user":{"groups":[]}})");
  EXPECT_EQ(platform::json::encode(GraphResponseDocument{"d", std::nullopt, std::nullopt}), R"({"id":"d"})");
  EXPECT_EQ(platform::json::encode(GraphResponse{"graph", {{"e", "Ada", "person", 1.0f, 2, {"d"}}}, {}, {}, {}}),
            R"({"object":"graph","entities":[{"id":"e","name":"Ada","kind":"person","score":1,"mention_count":2,)"
            R"("document_ids":["d"]}],"relationships":[],"documents":[]})");
  EXPECT_EQ(platform::json::encode(SearchResponse{"list", {}, {}, std::nullopt, std::nullopt}),
            R"({"object":"list","texts":[],"references":[]})");
  EXPECT_EQ(platform::json::encode(SearchHit{"d", "p", 0.1f, MediaType::code, std::nullopt, "g"}),
            R"({"document_id":"d","partition_id":"p","score":0.1,"media_type":"code","group_id":"g"})");

  EXPECT_EQ(decodeError<GraphResponseEntity>(
                R"({"id":"e","name":"n","kind":"k","mention_count":1,"document_ids":[]})"),
            "Coding key `score` not found.");
  EXPECT_FALSE(platform::json::decode<GraphResponse>(
                   R"({"object":"graph","entities":[],"relationships":[],"documents":[],"stats":null})")
                   .stats);
}

}  // namespace
}  // namespace lattix
