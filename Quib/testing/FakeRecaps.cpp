#include "Quib/testing/FakeRecaps.h"

#include "Quib/providers/VendorEgress.h"

namespace quib::testing {

void FakeRecaps::setSection(std::optional<std::string> section) {
  std::lock_guard guard(lock_);
  section_ = std::move(section);
}

void FakeRecaps::clearRecap(const QuibRequest& request) { record("clear", request); }

std::optional<ConversationRecaps::Hydration> FakeRecaps::startRecapHydration(const QuibRequest& request) {
  record("hydrate", request);
  std::promise<void> done;
  done.set_value();
  return done.get_future().share();
}

std::optional<std::string> FakeRecaps::recapSection(const QuibRequest& request, const std::optional<Hydration>&) {
  record("section", request);
  std::lock_guard guard(lock_);
  return section_;
}

void FakeRecaps::recordRecap(const std::string& summary, const QuibRequest& request, const ModelProvider&,
                             LLMProvider) {
  record("record", request, summary);
}

std::vector<FakeRecaps::Call> FakeRecaps::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

void FakeRecaps::record(std::string name, const QuibRequest& request, std::string summary) {
  std::lock_guard guard(lock_);
  calls_.push_back({std::move(name), request.ownerId, std::move(summary), VendorEgress::refusal()});
}

}  // namespace quib::testing
