// GET /v1/stats: how much the memory nodes hold for the caller. Public (no
// bearer token), so a rate limiter guards it: at most 10 requests per key
// in a fixed 60-second window that opens at the key's first request (429
// with no message beyond), the key being the caller app ("-" for none),
// "|" and the connection's peer address (never a client-written header).
// The limiter's table is bounded: when full, ended windows are dropped,
// then the oldest window.
//
// Answer: "publicDocumentCount" and "publicGroupCount" (the caller lane's
// groups that are available, and their documents), "lane" (when not
// empty), "documents" and "groups" (sums over the answering nodes),
// "owners" (the largest any node reported) and "lanes" (per lane, ascending
// by name; left out when none). Nodes that do not answer add nothing.
//
// The fan-out must outlive the route; requests run concurrently.
#pragma once

#include "Quib/core/QuibCore.h"
#include "Quib/memory/LattixFanout.h"
#include "Quib/routes/StagedRoutes.h"
#include "platform/json/CodecFwd.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quib {

struct LaneStatsInfo {
  std::string lane;
  std::int64_t documents = 0;
  std::int64_t groups = 0;
  std::int64_t owners = 0;
  std::int64_t entities = 0;
  std::int64_t relationships = 0;

  void encode(platform::json::Encoder& out) const;
  static LaneStatsInfo decode(const platform::json::Decoder& in);
  friend bool operator==(const LaneStatsInfo&, const LaneStatsInfo&) = default;
};

struct StatsResponse {
  std::int64_t publicDocumentCount = 0;
  std::int64_t publicGroupCount = 0;
  std::optional<std::string> lane;
  std::int64_t documents = 0;
  std::int64_t groups = 0;
  std::int64_t owners = 0;
  std::optional<std::vector<LaneStatsInfo>> lanes;

  // The answer from the nodes' statistics, the caller's lane and its public
  // counts.
  static StatsResponse reduce(const std::map<std::string, lattix::v1::LattixStatsResponse>& answers,
                              const std::optional<std::string>& lane, std::int64_t publicDocumentCount,
                              std::int64_t publicGroupCount);

  void encode(platform::json::Encoder& out) const;
  static StatsResponse decode(const platform::json::Decoder& in);
  friend bool operator==(const StatsResponse&, const StatsResponse&) = default;
};

class StatsRateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int limit = 10;
  static constexpr std::chrono::seconds window{60};

  explicit StatsRateLimiter(std::size_t capacity = 4096, Clock now = &std::chrono::steady_clock::now)
      : capacity_(capacity), now_(std::move(now)) {}

  // Whether a request with `key` may proceed now.
  bool allow(const std::string& key);

 private:
  struct Window {
    int count = 0;
    std::chrono::steady_clock::time_point start;
  };

  const std::size_t capacity_;
  Clock now_;
  std::mutex mutex_;
  std::map<std::string, Window> windows_;
};

void registerStatsRoute(StagedRoutes& routes, QuibCore& core, std::shared_ptr<LattixFanout> fanout);

}  // namespace quib
