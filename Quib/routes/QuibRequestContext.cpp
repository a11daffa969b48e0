#include "Quib/routes/QuibRequestContext.h"

namespace quib {

QuibRequestContext QuibRequestContext::of(const http::server::Context& core) {
  const auto* context = core.find<QuibRequestContext>();
  return context ? *context : QuibRequestContext{};
}

QuibRequestContext& QuibRequestContext::in(http::server::Context& core) {
  auto* context = core.find<QuibRequestContext>();
  return context ? *context : core.emplace<QuibRequestContext>();
}

}  // namespace quib
