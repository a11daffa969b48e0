// What an app, or the stack itself, admitted by its stack secret may do
// without a bearer token: the routes it may use, and which model provider
// such a request may run on.
//
// Provider admission (resolve): a request with a bearer token gets the
// provider it asked for unchecked, or the server default (QUIB_GLOBAL_LLM,
// read afresh). A local-only request gets `local` when it asks for it; a
// hosted provider it asks for only while that vendor's key is configured
// (else 503 "Missing <KEY> — add it to Quib's .env or export it before
// starting Quib."); asking for nothing, the server default when usable,
// else the one hosted vendor whose key is present, else `local`.
//
// Constant tables and pure functions; safe from any thread.
#pragma once

#include "Quib/providers/LLMProvider.h"
#include "http/server/HttpError.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace quib {

struct LocalOnlyGrant {
  LocalOnlyGrant() = delete;

  // (method, pattern with parameters in braces).
  using Route = std::pair<std::string, std::string>;
  using KeyPresent = std::function<bool(LLMProvider)>;

  // The routes an admitted app may use without a bearer token.
  static const std::set<Route>& routes();
  // The routes the stack itself may use without a bearer token.
  static const std::set<Route>& stackRoutes();

  static LLMProvider resolve(std::optional<LLMProvider> requested, bool isLocalOnly, LLMProvider serverDefault,
                             const KeyPresent& keyPresent);

  // resolve() with the server default of `environment` and the vendor keys
  // `keys` holds.
  static LLMProvider admitted(std::optional<LLMProvider> requested, bool isLocalOnly, const Environment& environment,
                              const kyr::ProviderKeyStore& keys);

  // 503 naming the missing key of a hosted provider.
  static http::server::HttpError missingKey(LLMProvider provider);
};

}  // namespace quib
