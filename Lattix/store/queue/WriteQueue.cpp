#include "Lattix/store/queue/WriteQueue.h"

#include "Lattix/store/queue/DatabaseClosedError.h"

namespace lattix {
namespace {

template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace

WriteQueue::WriteQueue(WriteJobRunner& runner) : runner_(runner), worker_([this] { drain(); }) {}

WriteQueue::~WriteQueue() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void WriteQueue::enqueue(WriteJob job) {
  {
    std::lock_guard guard(lock_);
    if (closed_) throw DatabaseClosedError();
    pending_.push_back(std::move(job));
    isProcessing_ = true;
  }
  changed_.notify_all();
}

std::future<std::int64_t> WriteQueue::removeAll(std::string ownerId, DatabaseRequest request) {
  write_job::RemoveAll job{std::move(ownerId), std::move(request), {}};
  auto done = job.done.get_future();
  enqueue(std::move(job));
  return done;
}

std::future<GroupRemoval> WriteQueue::removeGroups(std::vector<std::string> groupIds, std::string ownerId,
                                                   kyr::LaneID lane) {
  write_job::RemoveGroups job{std::move(groupIds), std::move(ownerId), std::move(lane), {}};
  auto done = job.done.get_future();
  enqueue(std::move(job));
  return done;
}

void WriteQueue::waitUntilIdle() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return !isProcessing_ && pending_.empty(); });
}

void WriteQueue::close() {
  std::unique_lock guard(lock_);
  closed_ = true;
  changed_.wait(guard, [&] { return !isProcessing_ && pending_.empty(); });
}

bool WriteQueue::isIdle() const {
  std::lock_guard guard(lock_);
  return !isProcessing_ && pending_.empty();
}

void WriteQueue::drain() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and everything has run

    WriteJob job = std::move(pending_.front());
    pending_.pop_front();
    if (auto* put = std::get_if<write_job::Put>(&job)) {
      while (!pending_.empty() && put->items.size() < mergeLimit) {
        auto* next = std::get_if<write_job::Put>(&pending_.front());
        if (!next || !next->request.sameTarget(put->request)) break;
        for (auto& item : next->items) put->items.push_back(std::move(item));
        put->journalTickets.insert(put->journalTickets.end(), next->journalTickets.begin(), next->journalTickets.end());
        pending_.pop_front();
      }
    }
    guard.unlock();
    try {
      execute(job);
    } catch (...) {
      // A job that fails is its own business; the next one still runs.
    }
    runner_.applied(std::visit([](const auto& kind) -> const std::vector<std::uint64_t>& { return kind.journalTickets; }, job));
    guard.lock();
    if (pending_.empty()) {
      isProcessing_ = false;
      changed_.notify_all();
    }
  }
}

void WriteQueue::execute(WriteJob& job) {
  std::visit(Overloaded{
                 [&](write_job::Put& put) { runner_.putBatch(std::move(put.items), put.request); },
                 [&](write_job::RemoveBatch& removal) {
                   if (!removal.pairs.empty()) runner_.removeBatch(removal.pairs, removal.lane);
                 },
                 [&](write_job::RemoveAll& removal) {
                   std::int64_t count = 0;
                   try {
                     count = runner_.removeAll(removal.ownerId, removal.request);
                   } catch (...) {
                     // The waiter is resumed all the same, with nothing removed.
                   }
                   removal.done.set_value(count);
                 },
                 [&](write_job::RemoveGroups& removal) {
                   GroupRemoval result;
                   try {
                     result = runner_.removeGroups(removal.groupIds, removal.ownerId, removal.lane);
                   } catch (...) {
                     // The waiter is resumed all the same, with nothing removed.
                   }
                   removal.done.set_value(std::move(result));
                 },
                 [&](write_job::ReapplyGraph& reapply) {
                   runner_.reapplyGraph(reapply.documentId, reapply.payload, reapply.request);
                 },
             },
             job);
}

}  // namespace lattix
