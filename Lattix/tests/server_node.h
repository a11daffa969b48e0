// A memory node for the route tests: the real program on an ephemeral
// loopback port, open or on a stack provisioned in the test's directory,
// with a loopback stand-in for the hosted embedding vendor and keyword
// graph extraction. Documents are filed through the batch route, as clients
// file them.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/tests/TemporaryDirectory.h"
#include "Kyr/trust/StackSecret.h"
#include "Lattix/tests/providers_support.h"
#include "Lattix/tests/server_process.h"
#include "platform/json/Json.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lattix::e2e {

class ServerNode : public ::testing::Test {
 protected:
  ServerNode() { vendor.answer("POST", "/v1/embeddings", lattix::testing::embeddingsAnswer); }

  // Starts the node; `shared` provisions a stack home first (once).
  void start(bool shared = false) {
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

  // Stops the node with SIGTERM and starts it again on the same data.
  void restart() {
    ASSERT_EQ(server->terminate(), 0);
    start(!secrets.empty());
  }

  // The secret header of `identity` (on a shared stack).
  http::HeaderFields as(const kyr::StackIdentity& identity) const {
    return {{std::string(kyr::StackSecret::headerName), secrets.at(identity)}};
  }
  http::HeaderFields asStack() const {
    return secrets.empty() ? http::HeaderFields{} : as(kyr::StackIdentity::stack());
  }

  Reply post(const std::string& path, const std::string& body, const http::HeaderFields& headers = {}) {
    return send("POST", base + path, body, headers);
  }

  // The JSON answer of a request that must succeed.
  nlohmann::json answer(const std::string& path, const std::string& body, const http::HeaderFields& headers = {}) {
    const auto reply = post(path, body, headers);
    EXPECT_EQ(reply.status, 200) << path << " " << body << " -> " << reply.body;
    return reply.status == 200 ? platform::json::parse(reply.body) : nlohmann::json();
  }

  // The documents of the whole node.
  std::int64_t documents() {
    const auto reply = send("GET", base + "/v1/stats", std::nullopt, asStack());
    return reply.status == 200 ? platform::json::parse(reply.body)["documents"].get<std::int64_t>() : -1;
  }

  // Whether the node comes to hold `total` documents. The statistics may
  // lag a change by their few seconds of caching.
  bool settlesAt(std::int64_t total) {
    return lattix::testing::eventually([&] { return documents() == total; }, std::chrono::seconds(15));
  }

  // Files `body` through the batch route and waits until the node holds
  // `total` documents.
  void file(const std::string& body, const http::HeaderFields& headers, std::int64_t total) {
    answer("/v1/batch/embeddings", body, headers);
    ASSERT_TRUE(settlesAt(total)) << documents();
  }

  // The error message of a refused request.
  static std::string refusal(const Reply& reply) {
    return platform::json::parse(reply.body)["error"]["message"].get<std::string>();
  }

  kyr::testing::TemporaryDirectory directory;
  http::testing::StandInServer vendor;
  kyr::KyrHome::Secrets secrets;
  std::unique_ptr<ServerProcess> server;
  std::string base;
};

}  // namespace lattix::e2e
