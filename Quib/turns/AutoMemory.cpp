#include "Quib/turns/AutoMemory.h"

#include "Kyr/records/KyrRecord.h"
#include "Lattix/text/TagGenerator.h"
#include "Quib/turns/Sanitize.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <chrono>

namespace quib {
namespace {

constexpr std::int64_t kSummaryTokens = 777;
constexpr std::int64_t kMessageThreshold = 7;

const std::string kSummaryPrompt =
    "You are a summarization assistant. Summarize the provided conversation into a concise memory note.\n\nFormat "
    "your response as follows:\n- First line: a bold title (e.g. **Title Here**), 7 words max.\n- Followed by a blank "
    "line.\n- Then a clear, thorough summary in prose. Capture the key topics, decisions, and takeaways. Write in "
    "third person. Be specific and complete — this will be used as a memory of what was discussed.";

LogSubject autoMemoryEvent(const QuibRequest& request) {
  return {.event = "Auto Memory", .requestId = request.requestID, .ownerId = request.ownerId};
}

LogSubject plain(const QuibRequest& request) { return {.requestId = request.requestID, .ownerId = request.ownerId}; }

std::optional<std::vector<std::byte>> recordMetadata(const kyr::KyrApp& app, const std::string& fingerprint,
                                                     const std::string& ownerId,
                                                     const std::vector<std::string>& tags) {
  kyr::KyrRecord record(app, fingerprint, kyr::KyrRecord::Kind::memory(), "Conversation memory",
                        {"memory-" + ownerId, "Memory"}, {"quib-summary", std::nullopt}, tags, std::nullopt,
                        kyr::KyrRecord::MediaType::text(), std::chrono::system_clock::now());
  try {
    const auto json = record.canonicalJSON();
    std::vector<std::byte> bytes(json.size());
    std::transform(json.begin(), json.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

AutoMemoryPolicy AutoMemoryPolicy::either() {
  return {{{AutoMemoryTrigger::Kind::messageCount, kMessageThreshold}, {AutoMemoryTrigger::Kind::topicChange, 0}},
          false};
}

std::optional<std::string> autoMemoryReasons(const AutoMemoryPolicy& policy, std::int64_t userMessages,
                                             const Orlanza& orlanza, const std::string& ownerId) {
  std::vector<std::string> reasons;
  for (const auto& trigger : policy.triggers) {
    if (trigger.kind == AutoMemoryTrigger::Kind::messageCount) {
      if (trigger.threshold > 0 && userMessages > 0 && userMessages % trigger.threshold == 0) {
        reasons.push_back("messageCount(" + std::to_string(userMessages) + ")");
      }
      continue;
    }
    const bool boundary = orlanza.cache().read([&](const std::optional<OrlanzaRegistry>& registry) {
      if (!registry) return false;
      auto snapshot = registry->lastTrajectories.find(QuibRegistry::Owner{ownerId});
      return snapshot != registry->lastTrajectories.end() && snapshot->second.sessionBoundaryDetected;
    });
    if (boundary) reasons.push_back("topicChange");
  }
  const bool fires = policy.requireAll ? !reasons.empty() && reasons.size() == policy.triggers.size() : !reasons.empty();
  if (!fires) return std::nullopt;
  std::sort(reasons.begin(), reasons.end());
  std::string joined;
  for (std::size_t i = 0; i < reasons.size(); ++i) joined += (i ? ", " : "") + reasons[i];
  return joined;
}

std::string memoryGroupId(const std::string& prefix, const std::string& ownerId, const std::optional<kyr::KyrApp>& app) {
  const std::string group = prefix + "-" + ownerId;
  return app ? kyr::KyrRecord::groupID(*app, group) : group;
}

void autoMemorize(QuibCore& core, const std::vector<HistoryEntry>& messages, const std::string& recentMessage,
                  const QuibRequest& request, const ModelProvider& modelProvider, LLMProvider provider, bool recap,
                  ConversationRecaps* recaps) {
  const auto& logger = core.logger();
  logger.info("💾 Threshold reached — generating memory snapshot for owner: " + request.ownerId, autoMemoryEvent(request));

  std::string transcript;
  auto addLine = [&](const std::string& role, const std::string& content) {
    if (content.empty()) return;
    if (!transcript.empty()) transcript += "\n";
    transcript += "[" + role + "]: " + content;
  };
  for (const auto& message : messages) addLine(message.role, message.content);
  addLine("user", recentMessage);
  if (transcript.empty()) {
    logger.debug("💾 No conversation content to summarise — skipping.", request.requestID);
    return;
  }

  auto answer =
      modelProvider.run(transcript, kSummaryPrompt, kSummaryTokens, std::nullopt, std::nullopt, provider, false, logger.base());
  if (!answer.content || answer.content->empty()) {
    logger.warning("⚠️ Auto Memory: summary generation returned empty — skipping memory snapshot.", plain(request));
    return;
  }
  const std::string& summary = *answer.content;
  if (recap && recaps) recaps->recordRecap(summary, request, modelProvider, provider);

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= summary.size()) {
    auto end = summary.find('\n', start);
    if (end == std::string::npos) end = summary.size();
    if (end > start) {
      for (auto& line : Sanitize::sanitizePDFContent(summary.substr(start, end - start))) lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  if (logger.base()) logger.base()->info("Sanitized with llm: false");
  if (lines.empty()) {
    logger.warning("⚠️ Auto Memory: sanitized summary produced no usable text — skipping memory snapshot.",
                   plain(request));
    return;
  }

  const std::string fingerprint = QuibCore::computeHash(lines);
  std::string documentId = fingerprint;
  if (request.callerApp && kyr::KyrRecord::isValidID(fingerprint)) {
    documentId = kyr::KyrRecord::documentID(*request.callerApp, kyr::KyrRecord::Kind::memory(), fingerprint);
  }
  auto tags = lattix::TagGenerator::generate(lines);
  std::sort(tags.begin(), tags.end());

  BatchPutItem item;
  item.id = documentId;
  item.texts = lines;
  item.tags = tags;
  if (request.callerApp) item.metadata = recordMetadata(*request.callerApp, fingerprint, request.ownerId, tags);

  QuibRequest scope;
  scope.ownerId = request.ownerId;
  scope.group = Group{memoryGroupId("memory", request.ownerId, request.callerApp), "Memory", request.ownerId, {},
                      std::nullopt, std::nullopt, std::nullopt};
  if (request.personalLattixId) scope.lattixIds = std::vector<std::string>{*request.personalLattixId};
  scope.callerApp = request.callerApp;
  core.enqueuePut({std::move(item)}, std::move(scope));

  logger.info("💾 Memory snapshot stored (documentId: " + documentId + ") for owner: " + request.ownerId,
              autoMemoryEvent(request));
}

}  // namespace quib
