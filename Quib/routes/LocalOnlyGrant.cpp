#include "Quib/routes/LocalOnlyGrant.h"

#include "Kyr/trust/ProviderKeyStore.h"

namespace quib {

const std::set<LocalOnlyGrant::Route>& LocalOnlyGrant::routes() {
  static const std::set<Route> routes{
      {"POST", "/v1/chat/completions"},
      {"POST", "/v1/complete"},
      {"GET", "/v1/providers"},
      {"POST", "/v1/providers/local/warm"},
      {"GET", "/v1/providers/local/models"},
      {"POST", "/v1/providers/local/download"},
      {"POST", "/v1/providers/local/remove"},
      {"GET", "/v1/providers/local/orlanza/traces/{traceId}"},
      {"GET", "/v1/providers/local/orlanza/analysis"},
      {"POST", "/v1/vision/look"},
      {"POST", "/v1/vision/ontology"},
      {"GET", "/v1/lattixs"},
      {"GET", "/v1/stats"},
      {"POST", "/v1/search"},
  };
  return routes;
}

const std::set<LocalOnlyGrant::Route>& LocalOnlyGrant::stackRoutes() {
  static const std::set<Route> routes{
      {"GET", "/v1/providers"},
      {"GET", "/v1/providers/local/models"},
      {"POST", "/v1/providers/local/download"},
      {"POST", "/v1/providers/local/remove"},
  };
  return routes;
}

LLMProvider LocalOnlyGrant::resolve(std::optional<LLMProvider> requested, bool isLocalOnly,
                                    LLMProvider serverDefault, const KeyPresent& keyPresent) {
  if (!isLocalOnly) return requested.value_or(serverDefault);
  if (requested) {
    if (*requested == LLMProvider::local || keyPresent(*requested)) return *requested;
    throw missingKey(*requested);
  }
  if (serverDefault == LLMProvider::local || keyPresent(serverDefault)) return serverDefault;
  std::optional<LLMProvider> usable;
  int count = 0;
  for (auto vendor : {LLMProvider::mistral, LLMProvider::tinker}) {
    if (keyPresent(vendor)) {
      usable = vendor;
      ++count;
    }
  }
  return count == 1 ? *usable : LLMProvider::local;
}

LLMProvider LocalOnlyGrant::admitted(std::optional<LLMProvider> requested, bool isLocalOnly,
                                     const Environment& environment, const kyr::ProviderKeyStore& keys) {
  return resolve(requested, isLocalOnly, serverDefault(environment), [&](LLMProvider provider) {
    const auto key = provider == LLMProvider::tinker ? kyr::ProviderKeyStore::tinkerAPIKey
                                                     : kyr::ProviderKeyStore::mistralAPIKey;
    return provider == LLMProvider::local || keys.value(key).has_value();
  });
}

http::server::HttpError LocalOnlyGrant::missingKey(LLMProvider provider) {
  const auto key = provider == LLMProvider::tinker ? kyr::ProviderKeyStore::tinkerAPIKey
                                                   : kyr::ProviderKeyStore::mistralAPIKey;
  return http::server::HttpError(
      503, "Missing " + std::string(key) + " — add it to Quib's .env or export it before starting Quib.");
}

}  // namespace quib
