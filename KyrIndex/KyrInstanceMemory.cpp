// Remembering and forgetting: the memory operations of KyrInstance that
// file records in Lattix and take them out again.
#include "KyrIndex/KyrInstance.h"

#include "KyrIndex/WireFailures.h"

#include <algorithm>
#include <future>
#include <thread>

namespace kyr {

namespace {

constexpr std::size_t kIndexRequestBytes = 16 * 1024 * 1024;

// "<prefix>" taken off the front of `text` when it begins with it.
std::string withoutPrefix(const std::string& text, const std::string& prefix) {
  return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

std::string withoutSuffix(const std::string& text, const std::string& suffix) {
  return text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
}

}  // namespace

std::uint64_t KyrInstance::FilingQueue::take() {
  std::lock_guard guard(lock_);
  return next_++;
}

void KyrInstance::FilingQueue::waitForTurn(std::uint64_t ticket) {
  std::unique_lock guard(lock_);
  turn_.wait(guard, [&] { return serving_ == ticket; });
}

void KyrInstance::FilingQueue::done() {
  {
    std::lock_guard guard(lock_);
    ++serving_;
  }
  turn_.notify_all();
}

std::int64_t KyrInstance::remember(const std::vector<Item>& values) {
  if (values.empty()) return 0;
  requireJoined();
  const std::uint64_t ticket = filing_.take();
  filing_.waitForTurn(ticket);
  struct Turn {
    FilingQueue& queue;
    ~Turn() { queue.done(); }
  } turn{filing_};
  return file(values);
}

std::int64_t KyrInstance::file(const std::vector<Item>& values) {
  const platform::time::Timestamp now = std::chrono::system_clock::now();
  std::vector<KyrDocument> documents;
  documents.reserve(values.size());
  for (const Item& value : values) documents.push_back(value.document(app_, now));
  const KyrOwner filingOwner = owner();
  const auto requests = KyrDocument::indexRequests(documents, filingOwner, kIndexRequestBytes);

  std::int64_t indexed = 0;
  for (const auto& request : requests) {
    indexed += accepted(translatingWireFailures([&] { return wire_->index(request); }), "index").indexed_count();
  }

  std::map<std::string, std::string> expected;
  for (const KyrDocument& document : documents) expected[document.documentID()] = document.record.canonicalJSON();
  awaitFiling(expected, filingOwner);

  std::vector<std::string> superseded;
  for (const KyrDocument& document : documents) {
    const KyrRecord& record = document.record;
    if (record.supersedes && *record.supersedes != record.id) {
      superseded.push_back(KyrRecord::documentID(app_, record.kind, *record.supersedes));
    }
  }
  remove(superseded);
  return indexed;
}

void KyrInstance::awaitFiling(const std::map<std::string, std::string>& expected, const KyrOwner& filingOwner) {
  lattix::v1::LattixDocumentsRequest request;
  request.set_owner_id(filingOwner.rawValue());
  for (const auto& entry : expected) request.add_document_ids(entry.first);  // the map keeps them sorted
  const auto deadline = std::chrono::steady_clock::now() + timings_.filingTimeout;
  for (;;) {
    const auto response = translatingWireFailures([&] { return wire_->documents(request); });
    std::map<std::string, std::string> returned;
    for (const auto& content : response.documents()) returned.emplace(content.id(), content.metadata());
    const bool allFiled = std::all_of(expected.begin(), expected.end(), [&](const auto& entry) {
      const auto found = returned.find(entry.first);
      return found != returned.end() && found->second == entry.second;
    });
    if (allFiled) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw KyrInstanceError::notReady("Lattix accepted " + std::to_string(expected.size()) +
                                       " records but hasn't filed them yet; remember them again");
    }
    std::this_thread::sleep_for(timings_.filingPause);
  }
}

void KyrInstance::remove(const std::vector<std::string>& documentIDs) {
  if (documentIDs.empty()) return;
  requireJoined();
  const auto order = tunk::wire::RemoveOrder::documents(owner().rawValue(), documentIDs);
  accepted(translatingWireFailures([&] { return wire_->remove(order); }), "remove");
}

void KyrInstance::forget(const std::vector<Item>& values) {
  std::vector<std::string> documentIDs;
  documentIDs.reserve(values.size());
  for (const Item& value : values) documentIDs.push_back(value.documentID(app_));
  remove(documentIDs);
}

void KyrInstance::forget(const std::vector<std::string>& documentIDs) { remove(documentIDs); }

lattix::v1::LattixRemoveGroupsResponse KyrInstance::removeGroups(const std::vector<std::string>& groupIDs) {
  if (groupIDs.empty()) return {};
  requireJoined();
  lattix::v1::LattixRemoveGroupsRequest request;
  request.set_owner_id(owner().rawValue());
  for (const std::string& id : groupIDs) request.add_group_ids(id);
  return accepted(translatingWireFailures([&] { return wire_->removeGroups(request); }), "remove-groups");
}

KyrInstance::Forgotten KyrInstance::forgetGroups(const std::vector<std::string>& groups) {
  const std::string prefix = app_.rawValue() + "-";
  std::vector<std::string> groupIDs;
  groupIDs.reserve(groups.size());
  for (const std::string& group : groups) groupIDs.push_back(prefix + group);
  const auto response = removeGroups(groupIDs);
  Forgotten forgotten{.groups = {}, .documentCount = response.removed_document_count()};
  for (const std::string& id : response.removed_group_ids()) forgotten.groups.push_back(withoutPrefix(id, prefix));
  return forgotten;
}

KyrInstance::Forgotten KyrInstance::forgetMemory() {
  const std::string ownerID = owner().rawValue();
  const std::string prefix = app_.rawValue() + "-";
  const std::string suffix = "-" + ownerID;
  const auto response = removeGroups({prefix + "memory" + suffix, prefix + "resonance" + suffix});
  Forgotten forgotten{.groups = {}, .documentCount = response.removed_document_count()};
  for (const std::string& id : response.removed_group_ids()) {
    forgotten.groups.push_back(withoutSuffix(withoutPrefix(id, prefix), suffix));
  }
  return forgotten;
}

}  // namespace kyr
