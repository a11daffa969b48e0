#include "ZIZEZUderar/session/ChatSessionError.h"

namespace zizezuderar::chat {
namespace {

const char* describe(ChatSessionError::Kind kind) {
  switch (kind) {
    case ChatSessionError::Kind::kvCacheConfigurationChanged:
      return "KV-cache configuration changed after the session cache was realized. Clear the session or respond() to "
             "rebuild the cache from its retained transcript.";
    case ChatSessionError::Kind::noCacheAvailable:
      return "No KV cache is available. Call respond() or streamResponse() before saveCache(to:).";
    case ChatSessionError::Kind::emptyPreparedInput:
      return "The chat template produced no uncached tokens for generation.";
  }
  return "";
}

}  // namespace

ChatSessionError::ChatSessionError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

ChatSessionError ChatSessionError::kvCacheConfigurationChanged(std::optional<KVCacheConfiguration> previous,
                                                               std::optional<KVCacheConfiguration> requested) {
  ChatSessionError error(Kind::kvCacheConfigurationChanged);
  error.previous_ = std::move(previous);
  error.requested_ = std::move(requested);
  return error;
}

}  // namespace zizezuderar::chat
