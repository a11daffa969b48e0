#include "ZIZEZUderar/session/SessionCache.h"

#include <algorithm>

#include "ZIZEZUderar/session/ChatSessionError.h"

namespace zizezuderar::chat {

void AssistantGeneration::closeReasoning() {
  finishedReasoning += openReasoning;
  openReasoning.clear();
}

void AssistantGeneration::consume(const Generation& event) {
  if (auto text = event.chunk()) {
    closeReasoning();
    content += *text;
  } else if (auto call = event.toolCall()) {
    closeReasoning();
    toolCalls.push_back(std::move(*call));
  } else if (auto reasoning = event.reasoning()) {
    producedReasoning = true;
    openReasoning += *reasoning;
  } else if (auto info = event.info()) {
    if (info->stopReason == GenerateStopReason::steered || info->stopReason == GenerateStopReason::interrupted) {
      closeReasoning();
    }
    stopReason = info->stopReason;
  } else if (auto rejection = event.rejectedToolCall()) {
    rejectedToolCalls.push_back(std::move(*rejection));
  }
}

bool AssistantGeneration::shouldRecord() const {
  return (!content.empty() || !toolCalls.empty() || producedReasoning) && rejectedToolCalls.empty() &&
         !wasTerminatedByConsumer && stopReason != GenerateStopReason::cancelled;
}

bool Conversation::record(const AssistantGeneration& reply, const std::vector<TokenId>& generatedTokens,
                          std::int64_t processedTokenCount) {
  if (!reply.shouldRecord()) {
    cachedTokens.clear();
    uncommittedTokens.clear();
    return false;
  }
  const auto cached = static_cast<std::int64_t>(cachedTokens.size());
  const std::int64_t fed = processedTokenCount - cached;
  if (processedTokenCount < cached || static_cast<std::int64_t>(generatedTokens.size()) < fed) {
    cachedTokens.clear();
    uncommittedTokens.clear();
  } else {
    cachedTokens.insert(cachedTokens.end(), generatedTokens.begin(), generatedTokens.begin() + fed);
    uncommittedTokens.assign(generatedTokens.begin() + fed, generatedTokens.end());
  }
  Message message = Message::assistant(reply.content);
  message.prefilledReasoningStartDelimiter = reply.prefilledReasoningStartDelimiter;
  if (!reply.finishedReasoning.empty()) message.reasoning = reply.finishedReasoning;
  if (!reply.toolCalls.empty()) message.tool = MessageTool::calls(reply.toolCalls);
  messages.push_back(std::move(message));
  return true;
}

RealizedCache RealizedCache::copy() const {
  RealizedCache copied = *this;
  copied.main = main->copy();
  if (draft) copied.draft = draft->copy();
  return copied;
}

void RealizedCache::requirePlan(const KVCachePlan& plan) const {
  const KVCachePlan& built = main->plan();
  const bool matches = built.configuration() == plan.configuration() &&
                       built.requestSource() == plan.requestSource() && (!draft || draft->plan() == plan);
  if (!matches) throw ChatSessionError::kvCacheConfigurationChanged(built.configuration(), plan.configuration());
}

Cache Cache::replacingTranscript(const std::vector<Message>& messages) const {
  const RealizedCache* cache = realized();
  const auto withMedia = [](const std::vector<Message>& list) {
    return std::any_of(list.begin(), list.end(), [](const Message& message) { return message.carriesMedia(); });
  };
  if (!cache || !cache->conversation || withMedia(cache->conversation->messages) || withMedia(messages)) {
    return Cache{History{messages}};
  }
  RealizedCache copied = cache->copy();
  copied.conversation->messages = messages;
  copied.conversation->transcriptBuiltCache = false;
  return Cache{std::move(copied)};
}

}  // namespace zizezuderar::chat
