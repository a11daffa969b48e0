// Names of session messages in log lines.
#pragma once

#include <string>
#include <string_view>

#include "proto/lattix/v1/session.pb.h"

namespace tunk::session {

// The payload case's name, the lowerCamelCase form of its field name
// ("ping", "searchRequest", ...); "none" when no payload is set.
std::string_view payloadName(lattix::v1::LattixSessionMessage::PayloadCase payload);
inline std::string_view payloadName(const lattix::v1::LattixSessionMessage& message) {
  return payloadName(message.payload_case());
}

// The first eight characters of a correlation id (fewer when shorter).
std::string_view correlationPrefix(std::string_view correlationId);

// The payload name, " [", the correlation id's first eight characters, "]".
std::string messageTag(const lattix::v1::LattixSessionMessage& message);

}  // namespace tunk::session
