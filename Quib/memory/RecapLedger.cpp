#include "Quib/memory/RecapLedger.h"

#include "Kyr/records/KyrRecord.h"
#include "Quib/memory/RecapSection.h"
#include "Quib/turns/AutoMemory.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/unicode/CharacterCategory.h"

#include <chrono>
#include <future>

namespace quib {
namespace {

constexpr auto kHydrationWait = std::chrono::milliseconds(200);

LogSubject recapSubject(const QuibRequest& request) {
  return {.event = "Recap", .requestId = request.requestID, .ownerId = request.ownerId};
}

std::optional<std::vector<std::string>> personalNode(const QuibRequest& request) {
  if (!request.personalLattixId) return std::nullopt;
  return std::vector<std::string>{*request.personalLattixId};
}

std::optional<std::vector<std::byte>> ledgerRecord(const RecapKey& key, platform::time::Timestamp now) {
  if (!key.app) return std::nullopt;
  try {
    const kyr::KyrRecord record(*key.app, "recap-" + key.ownerId, kyr::KyrRecord::Kind::memory(), "Chat recap",
                                {"memory-" + key.ownerId, "Memory"}, {"quib-recap", std::nullopt}, {}, std::nullopt,
                                kyr::KyrRecord::MediaType::text(), now);
    const auto json = record.canonicalJSON();
    std::vector<std::byte> bytes(json.size());
    std::transform(json.begin(), json.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

RecapLedger::RecapLedger(QuibCore& core, std::shared_ptr<LattixFanout> fanout, EnvironmentSource environment)
    : core_(core), fanout_(std::move(fanout)), environment_(std::move(environment)) {}

RecapLedger::~RecapLedger() { tasks_.waitForAll(); }

RecapKey RecapLedger::keyOf(const QuibRequest& request) {
  return {platform::unicode::lowercased(request.ownerId), request.callerApp};
}

bool RecapLedger::connected() const { return fanout_ && fanout_->connected(); }

void RecapLedger::clearRecap(const QuibRequest& request) {
  const auto key = keyOf(request);
  store_.clear(key);
  core_.logger().info("📝 Recap forgotten for owner: " + request.ownerId, recapSubject(request));
  if (!connected()) return;
  tasks_.spawn([this, key] {
    // Node failures leave the stored ledger behind; the cleared key is not
    // fetched again by this service.
    fanout_->fanoutRemove({recapDocumentId(key.ownerId, key.app)}, key.ownerId, std::nullopt, key.app);
  });
}

std::optional<ConversationRecaps::Hydration> RecapLedger::startRecapHydration(const QuibRequest& request) {
  const auto key = keyOf(request);
  if (store_.entries(key)) return std::nullopt;
  const auto hydration = store_.beginHydration(key);
  if (!hydration.start) return std::nullopt;
  auto done = std::make_shared<std::promise<void>>();
  Hydration handle = done->get_future().share();
  tasks_.spawn([this, key, request, epoch = hydration.epoch, done] {
    store_.finishHydration(key, epoch, fetchRecapLedger(key, request));
    done->set_value();
  });
  return handle;
}

std::optional<std::vector<RecapEntry>> RecapLedger::fetchRecapLedger(const RecapKey& key,
                                                                    const QuibRequest& request) const {
  if (!connected()) return std::vector<RecapEntry>{};
  const std::string id = recapDocumentId(key.ownerId, key.app);
  const auto documents = fanout_->documents(key.ownerId, {id}, personalNode(request), key.app);
  if (!documents) return std::nullopt;
  for (const auto& document : *documents) {
    if (document.id() == id) return parseLedger({document.texts().begin(), document.texts().end()});
  }
  return std::vector<RecapEntry>{};
}

std::optional<std::string> RecapLedger::sectionOf(const RecapKey& key) const {
  const auto entries = store_.entries(key);
  if (!entries) return std::nullopt;
  return quib::recapSection(*entries, std::chrono::system_clock::now(), recapMaxTokens(environment_()));
}

std::optional<std::string> RecapLedger::recapSection(const QuibRequest& request,
                                                     const std::optional<Hydration>& hydration) {
  const auto key = keyOf(request);
  if (hydration && !store_.entries(key)) hydration->wait_for(kHydrationWait);
  return sectionOf(key);
}

std::optional<std::string> RecapLedger::cachedRecapSection(const QuibRequest& request) const {
  return sectionOf(keyOf(request));
}

std::string RecapLedger::condenseRecap(const std::string& summary, const ModelProvider& modelProvider,
                                       LLMProvider provider) const {
  try {
    const auto answer = modelProvider.run(summary, std::string(kCondensePrompt), 160, std::nullopt, std::nullopt,
                                          provider, false, core_.logger().base());
    const std::string text(platform::unicode::trimWhitespace(answer.content.value_or("")));
    if (!text.empty() && text != "Unknown") return text;
  } catch (const std::exception&) {
    // The summary itself stands in for the model's recap.
  }
  return recapFallback(summary);
}

void RecapLedger::recordRecap(const std::string& summary, const QuibRequest& request,
                              const ModelProvider& modelProvider, LLMProvider provider) {
  const auto key = keyOf(request);
  const auto epoch = store_.epoch(key);
  const auto at = std::chrono::system_clock::now();
  const std::string text = condenseRecap(summary, modelProvider, provider);
  if (text.empty()) return;
  if (!store_.prepend({at, text}, key, epoch)) {
    core_.logger().debug("Forgotten while condensing — dropped", request.requestID);
    return;
  }
  if (!store_.entries(key)) store_.finishHydration(key, epoch, fetchRecapLedger(key, request));
  const auto entries = store_.entries(key);
  if (!entries) {
    // Writing now would replace the stored ledger with a partial one.
    core_.logger().warning("Recap: Lattix's ledger unreadable — kept in memory for owner " + request.ownerId,
                           recapSubject(request));
    return;
  }
  if (!connected()) return;
  writeLedger(key, *entries, request);
}

void RecapLedger::writeLedger(const RecapKey& key, const std::vector<RecapEntry>& entries,
                              const QuibRequest& request) {
  BatchPutItem item;
  item.id = recapDocumentId(key.ownerId, key.app);
  item.texts = encodeLedger(entries);
  item.name = "Chat recap";
  item.mediaType = MediaType::text;
  item.metadata = ledgerRecord(key, std::chrono::system_clock::now());

  QuibRequest write;
  write.ownerId = key.ownerId;
  write.group = Group{memoryGroupId("memory", key.ownerId, key.app), "Memory", key.ownerId, {}, std::nullopt,
                      std::nullopt, std::nullopt};
  write.lattixIds = personalNode(request);
  write.callerApp = key.app;
  try {
    core_.enqueuePut({std::move(item)}, std::move(write));
  } catch (const MemoryUnavailable& refusal) {
    core_.logger().warning(std::string("Recap: ledger not written — ") + refusal.what(), recapSubject(request));
    return;
  }
  const std::size_t count = entries.size();
  core_.logger().info("📝 Recap recorded (" + std::to_string(count) + (count == 1 ? " entry" : " entries") +
                          ") for owner: " + request.ownerId,
                      recapSubject(request));
}

}  // namespace quib
