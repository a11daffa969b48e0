#include "Quib/routes/TokenValidator.h"

#include "http/client/Client.h"
#include "http/server/HttpError.h"
#include "platform/ids/Uuid.h"
#include "platform/json/Base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace quib {
namespace {

constexpr auto requestTimeout = std::chrono::seconds(10);
constexpr auto fallbackLifetime = std::chrono::seconds(300);
constexpr auto expiryMargin = std::chrono::seconds(60);

std::optional<std::string> setting(const kyr::KyrHome::Environment& environment, const char* name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

http::server::HttpError invalidToken() { return http::server::HttpError(401, "Invalid or expired access token"); }

}  // namespace

TokenValidator::TokenValidator(EnvironmentSource environment, Clock now)
    : environment_(std::move(environment)), now_(std::move(now)) {}

std::chrono::system_clock::time_point TokenValidator::expiry(const std::string& token,
                                                             std::chrono::system_clock::time_point now) {
  const auto fallback = now + fallbackLifetime;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= token.size()) {
    const auto end = std::min(token.find('.', start), token.size());
    if (end > start) pieces.push_back(token.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.size() < 2) return fallback;
  std::string payload = pieces[1];
  std::replace(payload.begin(), payload.end(), '-', '+');
  std::replace(payload.begin(), payload.end(), '_', '/');
  while (payload.size() % 4 != 0) payload += '=';
  const auto bytes = platform::json::decodeBase64(payload);
  if (!bytes) return fallback;
  const auto claims = nlohmann::json::parse(reinterpret_cast<const char*>(bytes->data()),
                                            reinterpret_cast<const char*>(bytes->data() + bytes->size()), nullptr,
                                            false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number()) return fallback;
  const double seconds = claims["exp"].get<double>();
  if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) return fallback;
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(std::llround(seconds * 1000))) -
         expiryMargin;
}

TokenValidator::ValidatedUser TokenValidator::validate(const std::string& token) {
  {
    std::lock_guard lock(mutex_);
    const auto cached = cache_.find(token);
    if (cached != cache_.end() && cached->second.expiresAt > now_()) return cached->second;
  }
  auto user = ask(token);
  std::lock_guard lock(mutex_);
  if (cache_.size() >= cacheLimit) {
    const auto now = now_();
    std::erase_if(cache_, [now](const auto& entry) { return entry.second.expiresAt <= now; });
    if (cache_.size() >= cacheLimit) cache_.clear();
  }
  cache_[token] = user;
  return user;
}

TokenValidator::ValidatedUser TokenValidator::ask(const std::string& token) const {
  const auto environment = environment_();
  const auto url = setting(environment, "SUPABASE_URL");
  const auto key = setting(environment, "SUPABASE_ANON_KEY");
  if (!url || !key) throw http::server::HttpError(503, "Auth service not configured");

  http::Request request;
  request.url = (url->ends_with('/') ? *url : *url + "/") + "auth/v1/user";
  request.headers = {{"apikey", *key}, {"Authorization", "Bearer " + token}};
  request.timeout = requestTimeout;
  int status = 0;
  std::string body;
  try {
    auto response = http::Client::send(request);
    status = response.status();
    if (status == 200) body = response.readAll();
  } catch (const std::exception&) {
    throw http::server::HttpError(401, "Auth validation unreachable — retry");
  }
  if (status != 200) throw invalidToken();
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  if (!answer.is_object() || !answer.contains("id") || !answer["id"].is_string()) throw invalidToken();

  ValidatedUser user;
  const auto id = answer["id"].get<std::string>();
  const auto uuid = platform::ids::Uuid::parse(id);
  user.userId = uuid ? uuid->text() : id;
  if (answer.contains("user_metadata") && answer["user_metadata"].is_object()) {
    const auto& metadata = answer["user_metadata"];
    if (metadata.contains("display_name") && metadata["display_name"].is_string()) {
      user.displayName = metadata["display_name"].get<std::string>();
    }
  }
  user.expiresAt = expiry(token, now_());
  return user;
}

}  // namespace quib
