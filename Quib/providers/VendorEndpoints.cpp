#include "Quib/providers/VendorEndpoints.h"

#include "http/client/Url.h"

namespace quib {
namespace {

// `text` when it is an http(s) origin, with any trailing "/" removed.
std::optional<std::string> originSetting(const Environment& environment, std::string_view setting) {
  auto found = environment.find(std::string(setting));
  if (found == environment.end()) return std::nullopt;
  std::string text = found->second;
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (!http::isHttpUrl(text) || !hostOf(text)) return std::nullopt;
  auto authority = text.find("://") + 3;
  if (text.find('/', authority) != std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

VendorEndpoints VendorEndpoints::configured(const Environment& environment) {
  VendorEndpoints endpoints;
  if (auto url = originSetting(environment, mistralSetting)) endpoints.mistral = *url;
  if (auto url = originSetting(environment, tinkerSetting)) endpoints.tinker = *url;
  if (auto url = originSetting(environment, supabaseSetting)) endpoints.supabase = *url;
  return endpoints;
}

const std::string& VendorEndpoints::origin(BaseEndpoint endpoint) const {
  switch (endpoint) {
    case BaseEndpoint::mistral:
      return mistral;
    case BaseEndpoint::tinker:
      return tinker;
    case BaseEndpoint::supabase:
      return supabase;
  }
  return supabase;
}

std::string VendorEndpoints::host(BaseEndpoint endpoint) const { return hostOf(origin(endpoint)).value_or(""); }

std::string VendorEndpoints::baseURL(BaseEndpoint endpoint) const {
  std::string url = origin(endpoint);
  if (endpoint == BaseEndpoint::tinker) url += tinkerAPIPath;
  return url + "/";
}

std::optional<BaseEndpoint> VendorEndpoints::endpoint(std::string_view rawValue) const {
  for (auto candidate : {BaseEndpoint::mistral, BaseEndpoint::tinker, BaseEndpoint::supabase}) {
    if (host(candidate) == rawValue) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> hostOf(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

}  // namespace quib
