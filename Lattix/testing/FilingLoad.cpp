#include "Lattix/testing/FilingLoad.h"

#include "Lattix/store/Database.h"
#include "Tunk/wire/LattixLibrary.h"
#include "Tunk/wire/LattixQuery.h"
#include "Lattix/testing/ServerProcess.h"
#include "platform/json/Json.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace lattix::e2e {
namespace {

// A refused or failed filing is tried again after this pause, as a client
// would, rather than in a loop that takes the node's processor.
constexpr auto retryPause = std::chrono::milliseconds(50);

}  // namespace

int freeLoopbackPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

http::testing::ScriptedAnswer distinctEmbeddings(const http::testing::RecordedRequest& request) {
  const auto body = nlohmann::json::parse(request.body);
  nlohmann::json data = nlohmann::json::array();
  int index = 0;
  for (const auto& input : body["input"]) {
    const auto text = input.get<std::string>();
    std::uint64_t hash = 1469598103934665603ull;
    std::vector<float> values;
    for (int k = 0; k < 16; ++k) {
      for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      hash = (hash ^ static_cast<std::uint64_t>(k)) * 1099511628211ull;
      values.push_back(static_cast<float>(hash % 2001) / 1000.0f - 1.0f);
    }
    data.push_back({{"object", "embedding"}, {"embedding", values}, {"index", index++}});
  }
  nlohmann::json reply = {{"object", "list"}, {"data", data}, {"model", "mistral-embed"},
                          {"usage", {{"prompt_tokens", index}, {"total_tokens", index}, {"completion_tokens", 0}}}};
  return http::testing::ScriptedAnswer::json(reply.dump());
}

bool fileOverHttp(const std::string& base, const std::string& owner, const std::vector<std::string>& texts) {
  nlohmann::json body = {{"inputs", texts}, {"lattix", {{"owner_id", owner}}}};
  try {
    const auto reply = send("POST", base + "/v1/batch/embeddings", body.dump());
    return reply.status == 200 && platform::json::parse(reply.body)["success"] == true;
  } catch (const std::exception&) {
    return false;  // the node went away mid-call: not acknowledged
  }
}

grpc::Status fileOverGrpc(const std::shared_ptr<grpc::Channel>& channel, const std::string& owner,
                          const std::vector<std::pair<std::string, std::string>>& documents) {
  v1::LattixIndexRequest request;
  request.set_owner_id(owner);
  for (const auto& [id, text] : documents) {
    auto* item = request.add_items();
    item->set_document_id(id);
    item->add_texts(text);
  }
  return tunk::wire::LattixQuery::Client(channel)
      .index({request, {}}, tunk::wire::CallOptions::withTimeout(std::chrono::seconds(20)))
      .status;
}

std::vector<FiledDocument> unlisted(const std::shared_ptr<grpc::Channel>& channel,
                                    const std::vector<FiledDocument>& documents) {
  std::map<std::string, std::vector<const FiledDocument*>> byOwner;
  for (const auto& document : documents) byOwner[document.owner].push_back(&document);
  std::vector<FiledDocument> missing;
  const tunk::wire::LattixLibrary::Client library(channel);
  for (const auto& [owner, filed] : byOwner) {
    v1::LattixDocumentsRequest request;
    request.set_owner_id(owner);
    for (const auto* document : filed) request.add_document_ids(document->id);
    const auto answer = library.documents({request, {}}, tunk::wire::CallOptions::withTimeout(std::chrono::seconds(60)));
    std::set<std::string> listed;
    for (const auto& document : answer.message.documents()) listed.insert(document.id());
    for (const auto* document : filed) {
      if (!listed.contains(document->id)) missing.push_back(*document);
    }
  }
  return missing;
}

FilingLoad::FilingLoad(std::string base, std::shared_ptr<grpc::Channel> channel, int httpClients, int grpcClients,
                       std::string tag) {
  for (int client = 0; client < httpClients; ++client) {
    clients_.emplace_back([this, base, tag, client] {
      for (int n = 0; !stopping_; ++n) {
        const std::string prefix = tag + " http " + std::to_string(client) + " filing " + std::to_string(n);
        const std::vector<std::string> texts{prefix + " first part", prefix + " second part"};
        if (!fileOverHttp(base, httpOwner, texts)) {
          std::this_thread::sleep_for(retryPause);
          continue;
        }
        std::vector<FiledDocument> filed;
        for (const auto& text : texts) filed.push_back({httpOwner, Database::computeHash({text}), text});
        record(std::move(filed));
      }
    });
  }
  for (int client = 0; client < grpcClients; ++client) {
    clients_.emplace_back([this, channel, tag, client] {
      for (int n = 0; !stopping_; ++n) {
        const std::string prefix = tag + "-g" + std::to_string(client) + "-" + std::to_string(n);
        const std::vector<std::pair<std::string, std::string>> documents{{prefix + "-a", prefix + " alpha text"},
                                                                         {prefix + "-b", prefix + " beta text"}};
        if (!fileOverGrpc(channel, grpcOwner, documents).ok()) {
          std::this_thread::sleep_for(retryPause);
          continue;
        }
        std::vector<FiledDocument> filed;
        for (const auto& [id, text] : documents) filed.push_back({grpcOwner, id, text});
        record(std::move(filed));
      }
    });
  }
}

FilingLoad::~FilingLoad() { stop(); }

void FilingLoad::stop() {
  stopping_ = true;
  for (auto& client : clients_) {
    if (client.joinable()) client.join();
  }
}

std::vector<FiledDocument> FilingLoad::acknowledged() const {
  std::lock_guard guard(lock_);
  return acknowledged_;
}

void FilingLoad::record(std::vector<FiledDocument> documents) {
  std::lock_guard guard(lock_);
  for (auto& document : documents) acknowledged_.push_back(std::move(document));
}

}  // namespace lattix::e2e
