// What a chat session keeps between turns: a realized KV cache of the main
// model with the transcript and token bookkeeping that produced it, only a
// transcript to replay, or nothing (Cache). AssistantGeneration gathers one
// reply from generation events; Conversation::record puts a finished reply
// into the transcript and the bookkeeping.
//
// Plain values; the KV-cache storages inside are shared objects unless
// `RealizedCache::copy` is called. The session guards its Cache value with
// its cache lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZIZEZUderar/cacheplan/KVCachePlan.h"
#include "ZIZEZUderar/cacheplan/KVCacheStorage.h"
#include "ZIZEZUderar/generate/GenerationEvents.h"
#include "ZIZEZUderar/model/LMOutput.h"
#include "ZIZEZUderar/session/ChatMessage.h"

namespace zizezuderar::chat {

struct AssistantGeneration {
  std::optional<std::string> prefilledReasoningStartDelimiter;
  std::string content;
  std::vector<ToolCall> toolCalls;
  std::vector<RejectedToolCall> rejectedToolCalls;
  std::optional<GenerateStopReason> stopReason;
  bool wasTerminatedByConsumer = false;
  bool producedReasoning = false;
  /// Reasoning closed by later output, and reasoning since the last close.
  std::string finishedReasoning;
  std::string openReasoning;

  void consume(const Generation& event);
  /// Some output, no rejected call, not cut off by the consumer or a cancel.
  bool shouldRecord() const;

 private:
  void closeReasoning();
};

struct Conversation {
  std::vector<Message> messages;
  bool allowsMTPRecovery = true;
  /// Tokens the main storage has processed, in order.
  std::vector<TokenId> cachedTokens;
  /// Generated tokens of the transcript not yet fed through the storage.
  std::vector<TokenId> uncommittedTokens;
  bool transcriptBuiltCache = true;

  /// Records the reply and its tokens against the storage's processed
  /// count; false (bookkeeping emptied, transcript unchanged) when the
  /// reply may not be recorded.
  bool record(const AssistantGeneration& reply, const std::vector<TokenId>& generatedTokens,
              std::int64_t processedTokenCount);
};

struct RealizedCache {
  std::shared_ptr<KVCacheStorage> main;
  std::shared_ptr<KVCacheStorage> draft;
  std::optional<LMOutput::State> state;
  /// Absent for a cache handed in from outside (layers or a file).
  std::optional<Conversation> conversation;

  /// Storages deep-copied; values copied.
  RealizedCache copy() const;
  /// Throws ChatSessionError::kvCacheConfigurationChanged unless the main
  /// storage (and the draft storage, when there is one) was built with `plan`.
  void requirePlan(const KVCachePlan& plan) const;
};

struct Cache {
  struct History {
    std::vector<Message> messages;
  };
  struct Empty {};
  std::variant<RealizedCache, History, Empty> value = Empty{};

  RealizedCache* realized() noexcept { return std::get_if<RealizedCache>(&value); }
  const RealizedCache* realized() const noexcept { return std::get_if<RealizedCache>(&value); }

  /// The value a fork with a new transcript starts from: a copied realized
  /// cache under the new transcript when neither transcript carries media
  /// and the cache has one; the transcript alone otherwise.
  Cache replacingTranscript(const std::vector<Message>& messages) const;
};

}  // namespace zizezuderar::chat
