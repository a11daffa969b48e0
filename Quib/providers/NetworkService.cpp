#include "Quib/providers/NetworkService.h"

#include "Kyr/trust/ProviderKeyStore.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/providers/VendorBody.h"
#include "http/client/Client.h"
#include "platform/url/Rfc3986.h"

#include <spdlog/logger.h>

namespace quib {

const platform::json::ReadOptions& NetworkService::answerReading() {
  static const platform::json::ReadOptions options = [] {
    platform::json::ReadOptions reading;
    reading.nonFinite = platform::json::NonFiniteNumbers::symbols;
    return reading;
  }();
  return options;
}

void NetworkService::Configuration::encode(platform::json::Encoder& out, const VendorEndpoints& endpoints) const {
  out.object().field("base", endpoints.host(base));
}

NetworkService::Configuration NetworkService::Configuration::decode(const platform::json::Decoder& in,
                                                                    const VendorEndpoints& endpoints) {
  const platform::json::Decoder value = in.object().member("base");
  const std::string host = value.string();
  const auto base = endpoints.endpoint(host);
  if (!base) {
    throw platform::json::DecodeError::dataCorrupted(value.codingPath(),
                                                     "Cannot initialize BaseEndpoint from invalid String value " + host);
  }
  return {*base};
}

NetworkService::NetworkService(Configuration configuration, std::shared_ptr<spdlog::logger> logger,
                               VendorEndpoints endpoints, const kyr::ProviderKeyStore& keys,
                               EnvironmentSource environment)
    : configuration_(configuration),
      logger_(std::move(logger)),
      endpoints_(std::move(endpoints)),
      keys_(&keys),
      environment_(std::move(environment)) {}

std::optional<std::string> NetworkService::apiKeyIfPresent() const {
  switch (configuration_.base) {
    case BaseEndpoint::mistral:
      return keys_->value(kyr::ProviderKeyStore::mistralAPIKey);
    case BaseEndpoint::tinker:
      return keys_->value(kyr::ProviderKeyStore::tinkerAPIKey);
    case BaseEndpoint::supabase: {
      auto environment = environment_();
      auto key = environment.find("SUPABASE_ANON_KEY");
      if (key == environment.end() || key->second.empty()) return std::nullopt;
      return key->second;
    }
  }
  return std::nullopt;
}

http::Request NetworkService::buildURLRequest(std::string_view path, std::string_view method) const {
  http::Request request;
  request.url = endpoint() + std::string(path);
  if (!platform::url::isURIReference(request.url) || !hostOf(request.url)) throw NetworkError::invalidRequestUrl();
  request.method = std::string(method);
  request.timeout = std::chrono::seconds(60);
  request.headers.emplace_back("Content-Type", "application/json");
  switch (configuration_.base) {
    case BaseEndpoint::mistral: {
      auto key = apiKeyIfPresent();
      if (!key) throw ProviderUnavailable::missingKey(kyr::ProviderKeyStore::mistralAPIKey);
      request.headers.emplace_back("Authorization", "Bearer " + *key);
      break;
    }
    case BaseEndpoint::tinker: {
      auto key = apiKeyIfPresent();
      if (!key) throw ProviderUnavailable::missingKey(kyr::ProviderKeyStore::tinkerAPIKey);
      request.headers.emplace_back("x-api-key", *key);
      request.headers.emplace_back("anthropic-version", "2023-06-01");
      request.timeout = std::chrono::seconds(300);
      break;
    }
    case BaseEndpoint::supabase: {
      auto environment = environment_();
      if (auto key = environment.find("SUPABASE_ANON_KEY"); key != environment.end()) {
        request.headers.emplace_back("Authorization", "Bearer " + key->second);
        request.headers.emplace_back("apikey", key->second);
      }
      break;
    }
  }
  return request;
}

std::string NetworkService::send(std::string_view path, std::string_view method, std::string body) const {
  http::Request request = buildURLRequest(path, method);
  request.body = std::move(body);
  logger_->info("[NetworkService] Sending {} request to: {}", request.method, request.url);
  http::Response response = http::Client::send(request);
  std::string answer = response.readAll();
  if (response.status() < 200 || response.status() > 299) {
    logger_->warn("[NetworkService] Non-2xx response ({}): {}", response.status(), vendorBodyForLog(answer));
    throw NetworkError::invalidResponse();
  }
  return answer;
}

void NetworkService::logCompleted() const { logger_->info("[NetworkService] Request completed successfully"); }

}  // namespace quib
