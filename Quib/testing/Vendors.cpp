#include "Quib/testing/Vendors.h"

namespace quib::testing {

Vendors::Vendors() {
  set("MISTRAL_API_KEY", "mistral-key");
  set("TINKER_API_KEY", "tinker-key");
  keys_ = std::make_unique<kyr::ProviderKeyStore>(std::nullopt, environment());
}

VendorEndpoints Vendors::endpoints() const {
  VendorEndpoints endpoints;
  endpoints.mistral = endpoints.tinker = endpoints.supabase = server.baseUrl();
  return endpoints;
}

EnvironmentSource Vendors::environment() const {
  return [settings = settings_] {
    std::lock_guard lock(settings->mutex);
    return settings->values;
  };
}

void Vendors::set(const std::string& name, const std::string& value) {
  std::lock_guard lock(settings_->mutex);
  settings_->values[name] = value;
}

void Vendors::unset(const std::string& name) {
  std::lock_guard lock(settings_->mutex);
  settings_->values.erase(name);
}

NetworkService Vendors::client(BaseEndpoint base) const {
  return NetworkService({base}, log.logger(), endpoints(), keys(), environment());
}

http::testing::ScriptedAnswer messagesAnswer(const std::string& content, const std::string& stopReason) {
  return http::testing::ScriptedAnswer::json(R"({"id":"msg-1","model":"m","role":"assistant","content":)" + content +
                                             R"(,"stop_reason":")" + stopReason +
                                             R"(","usage":{"input_tokens":3,"output_tokens":4}})");
}

http::testing::ScriptedAnswer mistralAnswer(const std::string& message, const std::string& finishReason) {
  return http::testing::ScriptedAnswer::json(
      R"({"id":"chat-1","object":"chat.completion","created":1,"model":"m","choices":[{"index":0,"message":)" +
      message + R"(,"finish_reason":")" + finishReason +
      R"("}],"usage":{"prompt_tokens":5,"completion_tokens":6,"total_tokens":11}})");
}

}  // namespace quib::testing
