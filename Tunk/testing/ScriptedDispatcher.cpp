#include "Tunk/testing/ScriptedDispatcher.h"

namespace tunk::testing {

std::optional<lattix::v1::LattixSessionMessage> ScriptedDispatcher::handle(
    const lattix::v1::LattixSessionMessage& request) {
  {
    std::lock_guard lock(mutex_);
    handled_.push_back(request);
  }
  return answer_(request);
}

std::vector<lattix::v1::LattixSessionMessage> ScriptedDispatcher::handled() const {
  std::lock_guard lock(mutex_);
  return handled_;
}

std::optional<lattix::v1::LattixSessionMessage> ScriptedDispatcher::echo(
    const lattix::v1::LattixSessionMessage& request) {
  lattix::v1::LattixSessionMessage answer;
  answer.set_correlation_id(request.correlation_id());
  switch (request.payload_case()) {
    case lattix::v1::LattixSessionMessage::kSearchRequest: answer.mutable_search_response(); break;
    case lattix::v1::LattixSessionMessage::kStatsRequest: answer.mutable_stats_response(); break;
    default: answer.mutable_pong(); break;
  }
  return answer;
}

}  // namespace tunk::testing
