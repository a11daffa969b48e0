#include "http/testing/VendorStandIn.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace http::testing {

std::vector<float> standInVector(const std::string& text) {
  return {static_cast<float>(text.size()), text.empty() ? 0.0f : static_cast<float>(text[0]), 0.5f};
}

std::vector<float> letterVector(const std::string& text) {
  std::vector<float> vector(16, 0.0f);
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') vector[static_cast<std::size_t>(c - 'a') % 16] += 1.0f;
  }
  vector[15] += 0.5f;
  return vector;
}

namespace {

ScriptedAnswer embeddingsOf(const RecordedRequest& request,
                            const std::function<std::vector<float>(const std::string&)>& vectorOf) {
  auto body = nlohmann::json::parse(request.body);
  nlohmann::json data = nlohmann::json::array();
  std::size_t index = 0;
  for (const auto& text : body.at("input")) {
    data.push_back({{"object", "embedding"}, {"embedding", vectorOf(text.get<std::string>())}, {"index", index++}});
  }
  nlohmann::json reply = {{"id", "emb-1"},
                          {"object", "list"},
                          {"data", data},
                          {"model", "mistral-embed"},
                          {"usage", {{"prompt_tokens", index}, {"total_tokens", index}, {"completion_tokens", 0}}}};
  return ScriptedAnswer::json(reply.dump());
}

}  // namespace

ScriptedAnswer embeddingsAnswer(const RecordedRequest& request) { return embeddingsOf(request, standInVector); }

ScriptedAnswer letterEmbeddingsAnswer(const RecordedRequest& request) { return embeddingsOf(request, letterVector); }

ScriptedAnswer chatAnswer(const std::string& content) {
  nlohmann::json reply = {
      {"id", "chat-1"},
      {"object", "chat.completion"},
      {"created", 1},
      {"model", "mistral-tiny"},
      {"choices",
       {{{"index", 0}, {"finish_reason", "stop"}, {"message", {{"role", "assistant"}, {"content", content}}}}}}};
  return ScriptedAnswer::json(reply.dump());
}

void VendorStandIn::serveEmbeddings() { answer("POST", "/v1/embeddings", embeddingsAnswer); }

void VendorStandIn::serveLetterEmbeddings() { answer("POST", "/v1/embeddings", letterEmbeddingsAnswer); }

}  // namespace http::testing
