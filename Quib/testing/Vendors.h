// The hosted vendors' loopback stand-in as the chat service's providers see
// it: one stand-in serving the Mistral API, the Tinker endpoint and the
// hosted backend on one port, settings the test controls (vendor keys
// included), and a log the test can read. Owned by one test.
#pragma once

#include "Kyr/trust/ProviderKeyStore.h"
#include "Lattix/testing/CapturedLog.h"
#include "Quib/providers/NetworkService.h"
#include "http/testing/VendorStandIn.h"

#include <memory>
#include <mutex>
#include <string>

namespace quib::testing {

// The stand-in's paths for each vendor's calls.
inline constexpr const char* mistralChatPath = "/v1/chat/completions";
inline constexpr const char* tinkerMessagesPath = "/services/tinker-prod/anthropic/api/v1/messages";

class Vendors {
 public:
  // Both vendor keys are set ("mistral-key", "tinker-key").
  Vendors();

  http::testing::VendorStandIn server;
  lattix::testing::CapturedLog log;

  // Every endpoint at the stand-in.
  VendorEndpoints endpoints() const;
  // The settings the code under test sees; change them with set()/unset().
  EnvironmentSource environment() const;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
  // A key store reading only these settings.
  const kyr::ProviderKeyStore& keys() const { return *keys_; }

  NetworkService client(BaseEndpoint base) const;

 private:
  struct Settings {
    std::mutex mutex;
    Environment values;
  };
  std::shared_ptr<Settings> settings_ = std::make_shared<Settings>();
  std::unique_ptr<kyr::ProviderKeyStore> keys_;
};

// A Messages-wire answer with `content` blocks (a JSON array text).
http::testing::ScriptedAnswer messagesAnswer(const std::string& content,
                                             const std::string& stopReason = "end_turn");
// A Mistral chat answer whose first choice carries `message` (a JSON object
// text).
http::testing::ScriptedAnswer mistralAnswer(const std::string& message, const std::string& finishReason = "stop");

}  // namespace quib::testing
