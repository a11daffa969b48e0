#include "Tunk/session/LattixSessionError.h"

#include <string>

namespace tunk::session {
namespace {

std::string describe(LattixSessionError::Kind kind, const std::optional<Uuid>& node) {
  std::string name;
  switch (kind) {
    case LattixSessionError::Kind::noSession: name = "noSession"; break;
    case LattixSessionError::Kind::sessionAlreadyOpen: name = "sessionAlreadyOpen"; break;
    case LattixSessionError::Kind::unexpectedPayload: name = "unexpectedPayload"; break;
    case LattixSessionError::Kind::timeout: name = "timeout"; break;
  }
  if (node) name += "(" + node->text() + ")";
  return name;
}

}  // namespace

LattixSessionError::LattixSessionError(Kind kind, std::optional<Uuid> node)
    : std::runtime_error(describe(kind, node)), kind_(kind), node_(std::move(node)) {}

}  // namespace tunk::session
