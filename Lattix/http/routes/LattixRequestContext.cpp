#include "Lattix/http/routes/LattixRequestContext.h"

namespace lattix {

LattixRequestContext LattixRequestContext::of(const http::server::Context& core) {
  const auto* recorded = core.find<LattixRequestContext>();
  return recorded ? *recorded : LattixRequestContext{};
}

LattixRequestContext& LattixRequestContext::in(http::server::Context& core) {
  if (auto* recorded = core.find<LattixRequestContext>()) return *recorded;
  return core.emplace<LattixRequestContext>();
}

const platform::json::ReadOptions& LattixRequestContext::requestDecoding() {
  static const platform::json::ReadOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

const platform::json::WriteOptions& LattixRequestContext::responseEncoding() {
  static const platform::json::WriteOptions options{.dates = platform::json::DateStrategy::iso8601};
  return options;
}

}  // namespace lattix
