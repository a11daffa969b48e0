// Short generations with BrevantLLM over a chat model published on a hub
// stand-in: one load for concurrent callers, text pieces only, and a failed
// load tried again by the next call.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "Kyr/testing/TemporaryDirectory.h"
#include "TextLM/testing/AnsweringChatFolder.h"
#include "TextLM/testing/TextModelFolders.h"
#include "embedder/BrevantLLM.h"
#include "http/testing/StandInServer.h"

namespace embedder {
namespace {

using kyr::testing::TemporaryDirectory;

constexpr const char* kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kAnswer = "The answer.";

std::string gather(zizezuderar::EventStream<std::string>& stream) {
  std::string text;
  while (auto piece = stream.next()) text += *piece;
  return text;
}

struct PublishedChat {
  PublishedChat() { textlm::testing::writeAnsweringChatFolder(folder.path(), kAnswer); }
  void publish() {
    textlm::testing::publishOnHub(hub, folder.path(), "org/chat", kCommit);
    // "main" names the published commit.
    nlohmann::json siblings = nlohmann::json::array();
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      siblings.push_back({{"rfilename", entry.path().filename().string()}});
    }
    hub.answer("GET", "/api/models/org/chat/revision/main",
               http::testing::ScriptedAnswer::json(nlohmann::json{{"sha", kCommit}, {"siblings", siblings}}.dump()));
  }
  HubDownloader downloader() const {
    return HubDownloader(HubClient({.downloadBase = home.path() / "snapshots", .endpoint = hub.baseUrl()}),
                         std::vector<std::filesystem::path>{});
  }
  std::size_t revisionRequests() const {
    const auto seen = hub.requests();
    return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [](const auto& request) {
      return request.path == "/api/models/org/chat/revision/main";
    }));
  }

  TemporaryDirectory folder;
  TemporaryDirectory home;
  http::testing::StandInServer hub;
};

TEST(BrevantLLM, ConcurrentCallersShareOneLoadAndGetTheChunkTexts) {
  PublishedChat chat;
  chat.publish();
  BrevantLLM llm("org/chat", chat.downloader());
  auto first = std::async(std::launch::async, [&] { return gather(*llm.generate("Hello", 10)); });
  auto second = std::async(std::launch::async, [&] { return gather(*llm.generate("Hi there", 10)); });
  EXPECT_EQ(first.get(), kAnswer);
  EXPECT_EQ(second.get(), kAnswer);
  EXPECT_EQ(chat.revisionRequests(), 1u);
  llm.warmup();
  EXPECT_EQ(chat.revisionRequests(), 1u);
}

TEST(BrevantLLM, AFailedLoadIsTriedAgainByTheNextCall) {
  PublishedChat chat;
  BrevantLLM llm("org/chat", chat.downloader());
  EXPECT_ANY_THROW(llm.warmup());
  chat.publish();
  llm.warmup();
  EXPECT_EQ(gather(*llm.generate("Hello", 10)), kAnswer);
}

}  // namespace
}  // namespace embedder
