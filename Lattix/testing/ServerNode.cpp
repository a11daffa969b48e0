#include "Lattix/testing/ServerNode.h"

#include "Kyr/trust/StackSecret.h"
#include "Lattix/testing/Eventually.h"
#include "platform/json/Json.h"

#include <chrono>

namespace lattix::e2e {

ServerNode::ServerNode() { vendor.serveEmbeddings(); }

void ServerNode::start(bool shared) {
  std::map<std::string, std::string> environment{{"LATTIX_MISTRAL_BASE_URL", vendor.baseUrl()},
                                                 {"MISTRAL_API_KEY", "test-key"}};
  if (shared) {
    if (secrets.empty()) secrets = kyr::KyrHome(directory / "home").provision(std::chrono::system_clock::now());
    environment["KYR_HOME"] = (directory / "home").string();
  }
  server.reset();
  server = std::make_unique<ServerProcess>(
      directory.path(),
      std::vector<std::string>{"--port", "0", "--graph-backend", "keyword", "--data-dir",
                               (directory / "db").string()},
      environment);
  base = server->waitUntilServing().value_or("");
  ASSERT_FALSE(base.empty()) << server->errors();
}

void ServerNode::restart() {
  ASSERT_EQ(server->terminate(), 0);
  start(!secrets.empty());
}

http::HeaderFields ServerNode::as(const kyr::StackIdentity& identity) const {
  return {{std::string(kyr::StackSecret::headerName), secrets.at(identity)}};
}

http::HeaderFields ServerNode::asStack() const {
  return secrets.empty() ? http::HeaderFields{} : as(kyr::StackIdentity::stack());
}

Reply ServerNode::post(const std::string& path, const std::string& body, const http::HeaderFields& headers) {
  return send("POST", base + path, body, headers);
}

nlohmann::json ServerNode::answer(const std::string& path, const std::string& body,
                                  const http::HeaderFields& headers) {
  const auto reply = post(path, body, headers);
  EXPECT_EQ(reply.status, 200) << path << " " << body << " -> " << reply.body;
  return reply.status == 200 ? platform::json::parse(reply.body) : nlohmann::json();
}

std::int64_t ServerNode::documents() {
  const auto reply = send("GET", base + "/v1/stats", std::nullopt, asStack());
  return reply.status == 200 ? platform::json::parse(reply.body)["documents"].get<std::int64_t>() : -1;
}

bool ServerNode::settlesAt(std::int64_t total) {
  return lattix::testing::eventually([&] { return documents() == total; }, std::chrono::seconds(15));
}

void ServerNode::file(const std::string& body, const http::HeaderFields& headers, std::int64_t total) {
  answer("/v1/batch/embeddings", body, headers);
  ASSERT_TRUE(settlesAt(total)) << documents();
}

std::string ServerNode::refusal(const Reply& reply) {
  return platform::json::parse(reply.body)["error"]["message"].get<std::string>();
}

}  // namespace lattix::e2e
