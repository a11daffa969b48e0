// Who the stack-secret gate let in, handed from the gate to the routes as an
// attachment of the request's context.
//
// A request starts with no caller identity and not as a public reader; the
// gate records the identity whose secret the request presented, or marks a
// secretless search read as public. On an open stack the gate is absent and
// every request keeps the defaults. Plain value.
#pragma once

#include "Kyr/trust/StackIdentity.h"
#include "http/server/Context.h"

#include <optional>

namespace lattix {

struct StackCaller {
  std::optional<kyr::StackIdentity> callerIdentity;
  bool publicReader = false;

  // The caller recorded in `context`, or the defaults when none was.
  static StackCaller of(const http::server::Context& context) {
    const auto* caller = context.find<StackCaller>();
    return caller ? *caller : StackCaller{};
  }
};

}  // namespace lattix
