// Where the hosted model vendors and the stack's hosted backend are reached.
//
// Each endpoint is an origin ("https://host" or, for tests, a loopback
// "http://127.0.0.1:port"), set by configuration with the public defaults
// below. An endpoint's raw value is its host name: the name the egress check
// compares and the refusal message shows. Plain values; safe from any thread.
#pragma once

#include "Quib/providers/LLMProvider.h"

#include <optional>
#include <string>
#include <string_view>

namespace quib {

enum class BaseEndpoint { mistral, tinker, supabase };

struct VendorEndpoints {
  // The settings that override the defaults; each must hold an http(s) URL
  // with a host and no path beyond "/", else the default stands.
  static constexpr std::string_view mistralSetting = "QUIB_MISTRAL_BASE_URL";
  static constexpr std::string_view tinkerSetting = "QUIB_TINKER_BASE_URL";
  static constexpr std::string_view supabaseSetting = "QUIB_SUPABASE_BASE_URL";

  // The Mistral API's public address. The Tinker endpoint and the hosted
  // backend have no public address of their own: until configured they name
  // hosts that never resolve, so calls fail instead of reaching a stranger.
  std::string mistral = "https://api.mistral.ai";
  std::string tinker = "https://tinker.quib.invalid";
  std::string supabase = "https://backend.quib.invalid";

  // The defaults with the settings of `environment` applied.
  static VendorEndpoints configured(const Environment& environment);

  const std::string& origin(BaseEndpoint endpoint) const;
  // The endpoint's raw value: the host name of its origin.
  std::string host(BaseEndpoint endpoint) const;
  // The base URL requests are relative to: the origin, for tinker its API
  // path "/services/tinker-prod/anthropic/api", then "/".
  std::string baseURL(BaseEndpoint endpoint) const;
  // The endpoint whose raw value is exactly `rawValue` (case-sensitive).
  std::optional<BaseEndpoint> endpoint(std::string_view rawValue) const;
};

// The Tinker endpoint's API path under its host.
inline constexpr std::string_view tinkerAPIPath = "/services/tinker-prod/anthropic/api";

// The host of an absolute URL ("scheme://[user@]host[:port]/..."), brackets
// of an IPv6 literal removed; nothing when the URL has no host.
std::optional<std::string> hostOf(std::string_view url);

}  // namespace quib
