#include "Quib/turns/ChatTurn.h"

#include "Quib/providers/VendorEgress.h"
#include "Quib/turns/AutoMemory.h"
#include "Quib/turns/Compaction.h"
#include "Quib/turns/PromptBuilders.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/Graphemes.h"

#include <chrono>
#include <cstdio>

namespace quib {
namespace {

constexpr std::int64_t kTurnTopK = 3;
constexpr std::size_t kHistoryTail = 10;
constexpr const char* kSearchTimer = "quib.chat.search_duration";
constexpr const char* kCompactTimer = "quib.chat.compact_duration";
constexpr const char* kOnDeviceTurn = "on-device turn";

using Clock = std::chrono::steady_clock;

std::int64_t elapsedNanoseconds(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count();
}

std::string fourDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

nlohmann::json messageDictionary(const HistoryEntry& entry) {
  nlohmann::json message{{"role", entry.role}, {"content", entry.content}};
  if (entry.timestamp) message["timestamp"] = platform::time::formatISO8601(*entry.timestamp);
  return message;
}

LogSubject subject(const QuibRequest& request, std::optional<std::string> event, std::string service = "Quib") {
  return {.service = std::move(service), .event = std::move(event), .requestId = request.requestID,
          .ownerId = request.ownerId};
}

}  // namespace

ChatTurns::ChatTurns(QuibCore& core, std::shared_ptr<PersonalityStore> personalities,
                     std::shared_ptr<ConversationRecaps> recaps, EnvironmentSource environment)
    : core_(core),
      personalities_(std::move(personalities)),
      recaps_(std::move(recaps)),
      environment_(std::move(environment)) {}

ChatTurns::~ChatTurns() { waitForBackgroundWork(); }

void ChatTurns::waitForBackgroundWork() {
  std::vector<std::future<void>> running;
  {
    std::lock_guard guard(backgroundLock_);
    running.swap(background_);
  }
  for (auto& run : running) run.wait();
}

ChatResult ChatTurns::handleChat(const ChatCompletionRequest& request, const ModelProvider& modelProvider,
                                 const QuibRequest& quibRequest, bool queryExpansion) {
  const LLMProvider provider = request.provider.value_or(serverDefault(environment_()));
  if (provider != LLMProvider::local) return assembleChat(request, modelProvider, quibRequest, provider, queryExpansion);
  VendorEgress::Binding refusal{std::string(kOnDeviceTurn)};
  return assembleChat(request, modelProvider, quibRequest, provider, queryExpansion);
}

ChatResult ChatTurns::assembleChat(const ChatCompletionRequest& request, const ModelProvider& modelProvider,
                                   const QuibRequest& turnRequest, LLMProvider provider, bool queryExpansion) {
  const auto& logger = core_.logger();
  const auto& messages = request.messages;
  std::size_t questionIndex = messages.size();
  for (std::size_t i = messages.size(); i-- > 0;) {
    if (messages[i].role == ChatMessageRequestRole::user) {
      questionIndex = i;
      break;
    }
  }
  if (questionIndex == messages.size()) {
    logger.info("Could not find last user message.", subject(turnRequest, "Handle Chat"));
    return ChatResult{};
  }
  const auto& questionMessage = messages[questionIndex];
  const std::optional<std::string> question = questionMessage.content.asString();
  const auto history = historyEntries(messages);

  std::optional<ConversationRecaps::Hydration> hydration;
  if (recaps_) {
    if (request.recapReset.value_or(false)) recaps_->clearRecap(turnRequest);
    if (request.recap.value_or(false)) hydration = recaps_->startRecapHydration(turnRequest);
  }

  // Retrieval.
  const auto searchStart = Clock::now();
  const std::string scopeText = turnRequest.scope ? std::string(rawValue(*turnRequest.scope)) : std::string();
  const std::string aggregateText = turnRequest.aggregate.value_or(false) ? "true" : "false";
  SearchChatResult search;
  if (core_.memoryNodes()) {
    logger.debug("🌬️ Searching via Lattix fan-out, scope: " + scopeText + ", aggregate: " + aggregateText,
                 turnRequest.requestID);
    search = core_.searchWithLattixes(question, turnRequest, kTurnTopK);
  } else if (queryExpansion && question) {
    auto expansion = core_.expandQuery(*question, turnRequest);
    logger.debug("🌬️ Searching..., scope: " + scopeText + ", variants: " +
                     std::to_string(1 + expansion.variants.size()) + ", aggregate: " + aggregateText,
                 turnRequest.requestID);
    search = core_.searchExpanded(expansion, turnRequest);
  } else {
    logger.debug("🌬️ Searching..., scope: " + scopeText + ", aggregate: " + aggregateText, turnRequest.requestID);
    search = core_.search(question, turnRequest, kTurnTopK, true);
  }
  const auto searchNanoseconds = elapsedNanoseconds(searchStart);
  core_.metrics().recordMilliseconds(kSearchTimer, static_cast<double>(searchNanoseconds) / 1e6);
  logger.info("[timing] search " + std::to_string(searchNanoseconds / 1'000'000) + "ms (" +
                  std::to_string(search.partitions.size()) + " partitions)",
              subject(turnRequest, "Timing"));

  // Persona and instructions.
  auto stored = personalities_->personality(request.personality);
  const auto persona = resolveChatPersona(request.persona, stored);
  const bool yelviClient = request.client && platform::unicode::lowercased(*request.client) == "yelvi";
  const auto instructions = chatInstructions(request.instructions);

  // Compaction.
  ChatResult result;
  bool verbatim = false;
  std::string contextBlock;
  if (!search.context.empty()) {
    const auto compactStart = Clock::now();
    auto compaction = compact(core_, history, search.partitions, modelProvider, turnRequest, yelviClient, provider);
    const auto compactNanoseconds = elapsedNanoseconds(compactStart);
    core_.metrics().recordMilliseconds(kCompactTimer, static_cast<double>(compactNanoseconds) / 1e6);
    logger.info("[timing] compact " + std::to_string(compactNanoseconds / 1'000'000) + "ms (verbatim: " +
                    (compaction.isVerbatim ? "true" : "false") + ")",
                subject(turnRequest, "Timing"));
    const std::string citationProtocol = citationRule + (persona.citationEmphasis ? markerDisciplineRule : "");
    contextBlock = "--- CONTEXT ---\n" + compaction.briefing + "\n\n" +
                   contextUsageGuide(yelviClient, citationProtocol) + "\n---";
    result.sourceIndex = std::move(compaction.sourceIndex);
    result.compactCitations = std::move(compaction.citations);
    verbatim = compaction.isVerbatim;
  }

  // Recap section.
  std::string recap;
  if (request.recap.value_or(false) && recaps_) recap = recaps_->recapSection(turnRequest, hydration).value_or("");

  // System prompt.
  const std::string& memoryInstruction =
      !contextBlock.empty() ? (yelviClient ? backgroundMemoryInstruction : groundedMemoryInstruction)
      : !recap.empty()      ? recapMemoryInstruction
                            : noMemoryInstruction;
  const std::string personaSection =
      provider == LLMProvider::local
          ? localChatPersonaSection(persona, request.persona ? request.persona->userName : std::nullopt,
                                    memoryInstruction)
          : chatPersonaSection(persona, memoryInstruction);
  auto prompts = systemPrompts(personaSection, instructions, recap, contextBlock);

  // Steering adjustments and tone.
  std::string adjustments = "⚜️ ";
  for (std::size_t i = 0; i < std::min(search.context.size(), search.adjustments.size()); ++i) {
    if (i > 0) adjustments += "\n";
    adjustments += "[" + std::to_string(i) + "] pqThreshold: " + fourDecimals(search.adjustments[i].pqDistanceThreshold) +
                   " → " + std::string(platform::unicode::firstGraphemes(search.context[i], 120)) + "…";
  }
  logger.info(adjustments, subject(turnRequest, "Orlanza Adjustments", "Orlanza"));
  const auto tone = OrlanzaTone::from(search.adjustments);
  std::vector<OrlanzaAdjustment::Entry> entries;
  for (const auto& adjustment : search.adjustments) {
    entries.insert(entries.end(), adjustment.entries.begin(), adjustment.entries.end());
  }
  if (!entries.empty()) {
    core_.orlanza().cache().write([&](std::optional<OrlanzaRegistry>& registry) {
      if (!registry) registry = OrlanzaRegistry{};
      registry->lastSearchEntries[QuibRegistry::Owner{turnRequest.ownerId}] = entries;
    });
  }
  logger.info("⚜️ temperature: " + fourDecimals(tone.temperature) + ", topP: " + fourDecimals(tone.topP) +
                  ", repetitionPenalty: " + fourDecimals(tone.repetitionPenalty) +
                  ", repetitionContextSize: " + std::to_string(tone.repetitionContextSize),
              subject(turnRequest, "Orlanza Tone", "Orlanza"));

  // The model's messages.
  const bool includeHistory = verbatim || (provider == LLMProvider::local && contextBlock.empty());
  if (includeHistory) {
    const std::size_t first = history.size() > kHistoryTail ? history.size() - kHistoryTail : 0;
    for (std::size_t i = first; i < history.size(); ++i) result.prompt.push_back(messageDictionary(history[i]));
  }
  result.prompt.push_back({{"role", "user"}, {"content", question.value_or("")}});
  result.prompt.push_back({{"role", "system"}, {"content", prompts.full}});

  // Automatic memory.
  std::int64_t userMessages = 0;
  for (const auto& message : messages) userMessages += message.role == ChatMessageRequestRole::user;
  if (auto reasons = autoMemoryReasons(AutoMemoryPolicy::either(), userMessages, core_.orlanza(), turnRequest.ownerId)) {
    logger.debug("🌬️ Triggered auto memory — reason: " + *reasons, turnRequest.requestID);
    startAutoMemory(history, question.value_or(""), turnRequest, modelProvider, provider,
                    request.recap.value_or(false));
    result.autoMemory = true;
  }

  result.references = std::move(search.references);
  result.contribution = std::move(search.contribution);
  result.partitions = std::move(search.partitions);
  result.personality = std::move(stored);
  result.tone = tone;
  result.retrieved = std::move(search.retrieved);
  result.userMessageAt = questionMessage.timestamp.value_or(std::chrono::system_clock::now());
  result.bareSystem = std::move(prompts.bare);
  return result;
}

void ChatTurns::startAutoMemory(std::vector<HistoryEntry> history, std::string recentMessage, QuibRequest request,
                                const ModelProvider& modelProvider, LLMProvider provider, bool recap) {
  auto run = std::async(std::launch::async, [this, history = std::move(history),
                                             recentMessage = std::move(recentMessage), request = std::move(request),
                                             &modelProvider, provider, recap, refusal = VendorEgress::refusal()] {
    VendorEgress::Binding keepRefusal(refusal);
    try {
      autoMemorize(core_, history, recentMessage, request, modelProvider, provider, recap, recaps_.get());
    } catch (const std::exception& error) {
      core_.logger().warning("💾 Auto-memory snapshot failed for owner " + request.ownerId + ": " + error.what(),
                             subject(request, "Auto Memory"));
    }
  });
  std::lock_guard guard(backgroundLock_);
  std::erase_if(background_, [](const std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  background_.push_back(std::move(run));
}

}  // namespace quib
