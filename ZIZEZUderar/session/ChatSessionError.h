// The identifier of one chat-session response stream, and the session's
// errors. Each error shows one fixed description whatever it carries.
// Plain values; any thread.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>

#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"
#include "platform/ids/Uuid.h"

namespace zizezuderar::chat {

struct ResponseID {
  platform::ids::Uuid rawValue;
  static ResponseID random() { return {platform::ids::Uuid::random()}; }
  friend bool operator==(const ResponseID&, const ResponseID&) = default;
};

class ChatSessionError : public std::runtime_error {
 public:
  enum class Kind { kvCacheConfigurationChanged, noCacheAvailable, emptyPreparedInput };

  static ChatSessionError kvCacheConfigurationChanged(std::optional<KVCacheConfiguration> previous,
                                                      std::optional<KVCacheConfiguration> requested);
  static ChatSessionError noCacheAvailable() { return ChatSessionError(Kind::noCacheAvailable); }
  static ChatSessionError emptyPreparedInput() { return ChatSessionError(Kind::emptyPreparedInput); }

  Kind kind() const noexcept { return kind_; }
  const std::optional<KVCacheConfiguration>& previous() const noexcept { return previous_; }
  const std::optional<KVCacheConfiguration>& requested() const noexcept { return requested_; }

 private:
  explicit ChatSessionError(Kind kind);
  Kind kind_;
  std::optional<KVCacheConfiguration> previous_;
  std::optional<KVCacheConfiguration> requested_;
};

}  // namespace zizezuderar::chat

template <>
struct std::hash<zizezuderar::chat::ResponseID> {
  std::size_t operator()(const zizezuderar::chat::ResponseID& id) const noexcept {
    return std::hash<platform::ids::Uuid>{}(id.rawValue);
  }
};
