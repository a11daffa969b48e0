// Recording writes in the journal before they are acknowledged, replaying
// them at start, and letting go of the records whose effects are saved.
#include "Lattix/store/Database.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// How long a checkpoint waits for the state files to be written before it
// leaves its records for the next one.
constexpr auto saveWaitLimit = std::chrono::seconds(10);
constexpr auto savePollInterval = std::chrono::milliseconds(10);

}  // namespace

std::uint64_t Database::record(const JournaledWrite& write, std::size_t documents) {
  // Encoding first: a write the journal cannot hold takes no room.
  const auto payload = encodeJournalEntry({std::nullopt, write});
  backlog_.reserve(documents);
  std::uint64_t ticket = 0;
  try {
    return journal_.append(payload, WriteJournal::Durability::synced, [&](std::uint64_t number) {
      ticket = number;
      backlog_.open(number, documents);
    });
  } catch (...) {
    if (ticket != 0) {
      backlog_.close(ticket);
    } else {
      backlog_.unreserve(documents);
    }
    throw;
  }
}

std::optional<JournaledWrite> Database::journaledFormOf(const WriteJob& job) {
  return std::visit(Overloaded{
                        [](const write_job::Put& put) -> std::optional<JournaledWrite> {
                          return journaled::Put{put.items, put.request};
                        },
                        [](const write_job::RemoveBatch& removal) -> std::optional<JournaledWrite> {
                          if (removal.pairs.empty()) return std::nullopt;
                          return journaled::RemoveBatch{removal.pairs, removal.lane};
                        },
                        [](const write_job::RemoveAll& removal) -> std::optional<JournaledWrite> {
                          return journaled::RemoveAll{removal.ownerId, removal.request};
                        },
                        [](const write_job::RemoveGroups& removal) -> std::optional<JournaledWrite> {
                          return journaled::RemoveGroups{removal.groupIds, removal.ownerId, removal.lane};
                        },
                        // A graph re-application is derived work nobody was
                        // promised; a crash only loses the richer graph.
                        [](const write_job::ReapplyGraph&) -> std::optional<JournaledWrite> { return std::nullopt; },
                    },
                    job);
}

std::size_t Database::documentsOf(const WriteJob& job) {
  if (const auto* put = std::get_if<write_job::Put>(&job)) return put->items.size();
  if (const auto* removal = std::get_if<write_job::RemoveBatch>(&job)) return removal->pairs.size();
  return 0;
}

void Database::replay(const JournaledWrite& write) {
  std::visit(Overloaded{
                 [&](const journaled::Put& put) { putBatchNow(put.items, put.request); },
                 [&](const journaled::RemoveBatch& removal) { removeBatchNow(removal.pairs, removal.lane); },
                 [&](const journaled::RemoveDocument& removal) {
                   removeNow(removal.documentId, removal.group, removal.ownerId, removal.lane);
                 },
                 [&](const journaled::RemoveAll& removal) { removeAllNow(removal.ownerId, removal.request); },
                 [&](const journaled::RemoveGroups& removal) {
                   removeGroupsNow(removal.groupIds, removal.ownerId, removal.lane);
                 },
                 [&](const journaled::LinkOwners& link) { linkOwnerBatchNow(link.documentIds, link.request); },
                 [&](const journaled::Clear& clear) {
                   if (clear.lane.isUnscoped()) {
                     clearAllNow();
                   } else {
                     clearLaneNow(clear.lane);
                   }
                 },
             },
             write);
}

void Database::replayJournal() {
  std::vector<std::pair<std::uint64_t, JournalEntry>> entries;
  const auto records = journal_.recover([&](const WriteJournal::Record& record) {
    try {
      entries.emplace_back(record.number, decodeJournalEntry(record.payload));
      return true;
    } catch (const std::exception& error) {
      logger_.error([&] { return "Journal record " + std::to_string(record.number) + " does not decode: " + error.what(); },
                    {.service = Service::database});
      return false;
    }
  });
  std::uint64_t recovered = 0;
  for (const auto& record : records) recovered = std::max(recovered, record.number);

  // Each write once, in the form and at the place of its latest record: a
  // put whose items enrichment completed runs where it was queued.
  std::map<std::uint64_t, std::size_t> latestOfTicket;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    latestOfTicket[entries[i].second.supersedes.value_or(entries[i].first)] = i;
  }
  std::vector<std::size_t> order;
  for (const auto& [ticket, index] : latestOfTicket) order.push_back(index);
  std::sort(order.begin(), order.end());

  // Consecutive puts for one owner, lane and group run as one batch, as
  // the write queue merges them.
  std::vector<JournaledWrite> writes;
  for (const auto index : order) {
    auto& write = entries[index].second.write;
    auto* put = std::get_if<journaled::Put>(&write);
    auto* last = writes.empty() ? nullptr : std::get_if<journaled::Put>(&writes.back());
    if (put && last && last->request.sameTarget(put->request) && last->items.size() < WriteQueue::mergeLimit) {
      for (auto& item : put->items) last->items.push_back(std::move(item));
    } else {
      writes.push_back(std::move(write));
    }
  }
  for (const auto& write : writes) {
    try {
      replay(write);
    } catch (const std::exception& error) {
      logger_.error([&] { return std::string("A journaled write could not be replayed: ") + error.what(); },
                    {.service = Service::database});
    }
  }
  // Sequences of the last process mean nothing to the filings of this one.
  appliedPutSequence_.withLock([](auto& applied) {
    applied.clear();
    return 0;
  });
  if (!order.empty()) {
    logger_.info([&] { return "Replayed " + std::to_string(order.size()) + " write(s) from the journal"; },
                 {.event = "Journal Replay", .service = Service::database});
  }
  if (recovered == 0) return;
  saveStateNow();
  std::lock_guard guard(checkpointLock_);
  journal_.release(recovered);
  releasedThrough_ = recovered;
}

void Database::saveStateNow() {
  tableMutator_->flushAllForShutdown();
  registryMutator_->flushForShutdown();
}

void Database::checkpoint() {
  std::lock_guard guard(checkpointLock_);
  const auto last = journal_.lastNumber();
  const auto oldestOpen = backlog_.oldestOpen();
  const auto through = oldestOpen ? std::min(last, *oldestOpen - 1) : last;
  if (through <= releasedThrough_) return;

  // Every write up to `through` is applied: what the state holds now holds
  // their effects, so once this state is on disk their records may go.
  const auto registryPoint = registryMutator_->savePoint();
  const auto tablePoint = tableMutator_->savePoint();
  registryMutator_->saveUnsaved();
  tableMutator_->saveUnsaved();
  const auto deadline = std::chrono::steady_clock::now() + saveWaitLimit;
  while (!registryMutator_->hasSaved(registryPoint) || !tableMutator_->hasSaved(tablePoint)) {
    if (std::chrono::steady_clock::now() > deadline) return;  // a save failed: keep the records
    std::this_thread::sleep_for(savePollInterval);
  }
  journal_.release(through);
  releasedThrough_ = through;
}

void Database::runCheckpoints() {
  initialization_.wait();
  std::unique_lock guard(checkpointWake_);
  while (!checkpointWakeup_.wait_for(guard, config_.checkpointInterval, [&] { return stopCheckpoints_; })) {
    guard.unlock();
    checkpoint();
    guard.lock();
  }
}

}  // namespace lattix
