// Shared pieces of the provider tests: a private stack home with its key
// store, a logger whose lines the test can read, and a vendor stand-in that
// answers embeddings with vectors computed from the texts.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/providers/vendor/NetworkService.h"
#include "http/testing/StandInServer.h"

#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lattix::testing {

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lattix-providers-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A logger at debug level whose lines read "<level> <message>".
class CapturedLog {
 public:
  CapturedLog() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink->set_pattern("%l %v");
    logger_ = std::make_shared<spdlog::logger>("lattix-test", sink);
    logger_->set_level(spdlog::level::debug);
  }

  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
  spdlog::logger& operator*() const { return *logger_; }

  std::vector<std::string> lines() const {
    logger_->flush();
    std::vector<std::string> result;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  std::string text() const {
    logger_->flush();
    return stream_.str();
  }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
};

// A stack home in a temporary directory, with a key store that sees no
// process environment.
class StackHome {
 public:
  StackHome() : home_(directory_.path()), keys_(home_, [] { return kyr::ProviderKeyStore::Environment{}; }) {}

  kyr::ProviderKeyStore& keys() { return keys_; }
  const kyr::KyrHome& home() const { return home_; }

  void saveMistralKey(const std::string& key) {
    keys_.write(kyr::ProviderKeyStore::mistralAPIKey, key, kyr::ProviderKeyRecord::Source::typed,
                kyr::StackIdentity::stack(), std::chrono::system_clock::now());
  }

 private:
  TemporaryDirectory directory_;
  kyr::KyrHome home_;
  kyr::ProviderKeyStore keys_;
};

// The vector the stand-in gives `text` at batch position `index`.
inline std::vector<float> standInVector(const std::string& text) {
  return {static_cast<float>(text.size()), text.empty() ? 0.0f : static_cast<float>(text[0]), 0.5f};
}

// Answers every embeddings call with standInVector of each input, the
// items listed in input order, one prompt token per text.
inline http::testing::ScriptedAnswer embeddingsAnswer(const http::testing::RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body);
  nlohmann::json data = nlohmann::json::array();
  std::size_t index = 0;
  for (const auto& text : body.at("input")) {
    data.push_back(
        {{"object", "embedding"}, {"embedding", standInVector(text.get<std::string>())}, {"index", index++}});
  }
  nlohmann::json reply = {{"id", "emb-1"},
                          {"object", "list"},
                          {"data", data},
                          {"model", "mistral-embed"},
                          {"usage", {{"prompt_tokens", index}, {"total_tokens", index}, {"completion_tokens", 0}}}};
  return http::testing::ScriptedAnswer::json(reply.dump());
}

// A chat-completions reply whose only choice says `content`.
inline http::testing::ScriptedAnswer chatAnswer(const std::string& content) {
  nlohmann::json reply = {
      {"id", "chat-1"},
      {"object", "chat.completion"},
      {"created", 1},
      {"model", "mistral-tiny"},
      {"choices",
       {{{"index", 0}, {"finish_reason", "stop"}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return http::testing::ScriptedAnswer::json(reply.dump());
}

// The vendor stand-in with the client that talks to it.
struct Vendor {
  StackHome stack;
  http::testing::StandInServer server;
  CapturedLog log;

  NetworkService client() {
    return NetworkService(log.logger(), NetworkService::BaseEndpoint::global, server.baseUrl(), stack.keys());
  }
};

// Polls `condition` until it holds or `timeout` passes.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lattix::testing
