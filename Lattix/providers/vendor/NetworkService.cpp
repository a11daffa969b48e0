#include "Lattix/providers/vendor/NetworkService.h"

#include "Kyr/trust/ProviderKeyStore.h"
#include "http/client/Client.h"
#include "http/client/Url.h"
#include "platform/unicode/Utf8.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <thread>

namespace lattix {

std::string NetworkService::configuredURL(BaseEndpoint) {
  const char* setting = std::getenv(std::string(baseURLSetting).c_str());
  if (setting != nullptr && http::isHttpUrl(setting)) return setting;
  return std::string(defaultGlobalURL);
}

NetworkService::NetworkService(std::shared_ptr<spdlog::logger> logger, BaseEndpoint base)
    : NetworkService(std::move(logger), base, configuredURL(base), kyr::ProviderKeyStore::process()) {}

NetworkService::NetworkService(std::shared_ptr<spdlog::logger> logger, BaseEndpoint base, std::string baseURL,
                               const kyr::ProviderKeyStore& keys)
    : configuration_{base}, logger_(std::move(logger)), baseURL_(std::move(baseURL)), keys_(&keys) {}

bool NetworkService::hasKey() const {
  const auto key = keys_->value(kyr::ProviderKeyStore::mistralAPIKey);
  return key && !key->empty();
}

void NetworkService::failWithoutMockData() {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  throw NetworkError(NetworkError::Kind::noMockDataAvailable);
}

std::string NetworkService::post(std::string_view path, std::chrono::milliseconds timeout, std::string body) const {
  if (!http::isHttpUrl(baseURL_)) throw NetworkError(NetworkError::Kind::invalidRequestUrl);
  auto key = keys_->value(kyr::ProviderKeyStore::mistralAPIKey);
  if (!key || key->empty()) throw NetworkError(NetworkError::Kind::missingKey);

  http::Request request;
  request.method = "POST";
  request.url = http::appendPath(baseURL_, path.substr(path.starts_with('/') ? 1 : 0));
  request.timeout = timeout;
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Authorization", "Bearer " + *key);
  request.body = std::move(body);

  if (logger_->should_log(spdlog::level::info)) {
    logger_->info("[NetworkService] Sending {} request to: {}", request.method, request.url);
  }

  auto response = http::Client::send(request);
  std::string reply = response.readAll();
  int status = response.status();
  if (status < 200 || status > 299) {
    if (logger_->should_log(spdlog::level::warn)) {
      logger_->warn("[NetworkService] Non-2xx response ({}): {}", status,
                    platform::unicode::isValidUtf8(reply) ? reply : std::string("<non-UTF8 body>"));
    }
    throw NetworkError(NetworkError::Kind::invalidResponse, status);
  }
  return reply;
}

void NetworkService::logCompleted() const {
  if (logger_->should_log(spdlog::level::info)) logger_->info("[NetworkService] Request completed successfully");
}

}  // namespace lattix
