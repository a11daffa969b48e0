#include "Quib/api/ChatChunkStream.h"

#include <gtest/gtest.h>

#include <limits>

namespace quib {
namespace {

ChatChunkStream::Turn turn() {
  return {"api-chatcmpl-S", 7, "api-m", {{"d1", "p1", "o", std::nullopt, std::nullopt}}, "sage", true};
}

std::vector<std::string> lines(const std::vector<ChatCompletionChunkResponse>& chunks) {
  std::vector<std::string> out;
  for (const auto& chunk : chunks) out.push_back(ChatChunkStream::eventLine(chunk).value_or("(dropped)"));
  return out;
}

StreamDelta content(std::string text) { return StreamDelta{std::nullopt, std::move(text)}; }

TEST(ApiChatStream, EventsBecomeChunksInStreamOrder) {
  ChatChunkStream stream(turn());
  const std::string head = R"(data: {"id":"api-chatcmpl-S","object":"chat.completion.chunk","created":7,"model":"api-m",)";
  EXPECT_EQ(lines(stream.onEvent(StreamDelta{"assistant"})),
            std::vector<std::string>{head + R"("choices":[{"index":0,"delta":{"role":"assistant"}}],"references":[{"id":"d1",)"
                                            R"("partition_id":"p1","owner_id":"o"}],"auto_memory":true,"personality":"sage"})"
                                            "\n\n"});
  EXPECT_EQ(lines(stream.onEvent(content("Paris is [["))),
            std::vector<std::string>{head + R"("choices":[{"index":0,"delta":{"content":"Paris is "}}],"references":[],)"
                                            R"("auto_memory":true})"
                                            "\n\n"});
  EXPECT_TRUE(stream.onEvent(content("1]")).empty());
  EXPECT_EQ(stream.onEvent(content("] big[[2")).size(), 1u);
  EXPECT_TRUE(stream.onEvent(StreamDelta{std::nullopt, std::nullopt, nlohmann::json{{"turn_id", "t"}}}).empty());
  EXPECT_EQ(lines(stream.onEvent(StreamDelta{std::nullopt, std::nullopt, std::nullopt, "thinking"})),
            std::vector<std::string>{head + R"("choices":[{"index":0,"delta":{"reasoning":"thinking"}}],"references":[],)"
                                            R"("auto_memory":true})"
                                            "\n\n"});

  Varo::Contribution contribution;
  contribution.totalCost = 1.5;
  auto trailing = lines(stream.finish(contribution));
  ASSERT_EQ(trailing.size(), 3u);
  EXPECT_EQ(trailing[0], head + R"("choices":[{"index":0,"delta":{"content":"[[2"}}],"references":[],"auto_memory":true})"
                                "\n\n");
  EXPECT_EQ(trailing[1], head + R"("choices":[],"references":[],"contribution":{"owners":[],"total_payout":0,)"
                                R"("service_charge":0,"total_cost":1.5},"auto_memory":true})"
                                "\n\n");
  EXPECT_EQ(trailing[2], head + R"("choices":[],"references":[],"auto_memory":true,"orlanza":{"turn_id":"t"}})"
                                "\n\n");
  // What the client got is the text without the markers the model wrote.
  EXPECT_EQ(stream.receivedText(), "Paris is  big[[2");
  EXPECT_EQ(stream.modelText(), "Paris is [[1]] big[[2");
}

TEST(ApiChatStream, FirstChunkCarriesTheRoleWhateverItHolds) {
  ChatChunkStream reasoning(turn());
  auto first = reasoning.onEvent(StreamDelta{std::nullopt, "[[3]]", std::nullopt, "hmm"});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].choices[0].delta, (ChatCompletionDelta{"assistant", std::nullopt, "hmm"}));
  EXPECT_EQ(first[0].personality, "sage");

  ChatChunkStream quiet(turn());
  auto held = quiet.onEvent(content("[["));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].choices[0].delta, (ChatCompletionDelta{"assistant", std::nullopt, std::nullopt}));
  EXPECT_EQ(held[0].references.size(), 1u);
  // Neither contribution nor diagnostics: the held text is the last chunk.
  auto rest = quiet.finish(std::nullopt);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].choices[0].delta.content, "[[");
  EXPECT_TRUE(quiet.finish(std::nullopt).empty());
}

TEST(ApiChatStream, MarkersAreTakenOutWhereverTheyAreSplit) {
  struct Case {
    std::vector<std::string> pieces;
    std::string received;
  };
  const Case cases[] = {
      {{"a[[1]]b"}, "ab"},
      {{"a[", "[12", "3]", "]b"}, "ab"},
      {{"x[[1234]]y"}, "x[[1234]]y"},
      {{"x[[", "]]y"}, "x[[]]y"},
      {{"[[1]][[22]]"}, ""},
      {{"see [a] and [[9]]", "."}, "see [a] and ."},
      {{"end [[7"}, "end [[7"},
      {{"[[1]", "x"}, "[[1]x"},
  };
  for (const auto& c : cases) {
    ChatChunkStream stream(turn());
    for (const auto& piece : c.pieces) stream.onEvent(content(piece));
    stream.finish(std::nullopt);
    EXPECT_EQ(stream.receivedText(), c.received) << c.pieces.front();
  }
}

TEST(ApiChatStream, ChunksThatCannotBeWrittenAreDropped) {
  ChatCompletionChunkResponse broken;
  broken.orlanza = nlohmann::json{{"gate", std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_EQ(ChatChunkStream::eventLine(broken), std::nullopt);
  ChatCompletionChunkResponse garbled;
  garbled.choices.push_back({0, {std::nullopt, std::string("\xff\xfe"), std::nullopt}, std::nullopt});
  EXPECT_EQ(ChatChunkStream::eventLine(garbled), std::nullopt);
  EXPECT_EQ(ChatChunkStream::done, "data: [DONE]\n\n");
}

}  // namespace
}  // namespace quib
