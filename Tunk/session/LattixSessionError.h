// The errors of the session layer.
#pragma once

#include <optional>
#include <stdexcept>

#include "platform/ids/Uuid.h"

namespace tunk::session {

using platform::ids::Uuid;

// A request over a node's session that could not be made or answered.
// what() is the case's name, followed by the node id in parentheses for the
// cases that carry one: "noSession(6F1C…)", "timeout".
class LattixSessionError : public std::runtime_error {
 public:
  enum class Kind { noSession, sessionAlreadyOpen, unexpectedPayload, timeout };

  static LattixSessionError noSession(const Uuid& node) { return {Kind::noSession, node}; }
  static LattixSessionError sessionAlreadyOpen(const Uuid& node) { return {Kind::sessionAlreadyOpen, node}; }
  static LattixSessionError unexpectedPayload() { return {Kind::unexpectedPayload, std::nullopt}; }
  static LattixSessionError timeout() { return {Kind::timeout, std::nullopt}; }

  Kind kind() const noexcept { return kind_; }
  // The node of noSession and sessionAlreadyOpen.
  const std::optional<Uuid>& node() const noexcept { return node_; }

 private:
  LattixSessionError(Kind kind, std::optional<Uuid> node);

  Kind kind_;
  std::optional<Uuid> node_;
};

// A request whose node's session ended while it waited for its answer.
class RequestCancelled : public std::runtime_error {
 public:
  RequestCancelled() : std::runtime_error("the request was cancelled") {}
};

}  // namespace tunk::session
