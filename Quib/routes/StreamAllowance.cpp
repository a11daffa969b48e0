#include "Quib/routes/StreamAllowance.h"

namespace quib {

struct StreamAllowance::Slot {
  Slot(std::shared_ptr<StreamAllowance> owner, std::string caller)
      : owner(std::move(owner)), caller(std::move(caller)) {}
  ~Slot() { owner->release(caller); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  std::shared_ptr<StreamAllowance> owner;
  std::string caller;
};

std::shared_ptr<void> StreamAllowance::take(const std::string& caller) {
  {
    std::lock_guard lock(mutex_);
    auto& open = open_[caller];
    if (open >= perCaller_) return nullptr;
    ++open;
  }
  return std::make_shared<Slot>(shared_from_this(), caller);
}

void StreamAllowance::release(const std::string& caller) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(caller);
  if (found == open_.end()) return;
  if (--found->second <= 0) open_.erase(found);
}

}  // namespace quib
