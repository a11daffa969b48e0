#include "Quib/routes/StatsRoute.h"

#include "Quib/api/ApiCoding.h"
#include "Quib/routes/QuibRequestContext.h"
#include "http/server/HttpError.h"
#include "platform/json/Json.h"

#include <algorithm>

namespace quib {

void LaneStatsInfo::encode(platform::json::Encoder& out) const {
  out.object()
      .field("lane", lane)
      .field("documents", documents)
      .field("groups", groups)
      .field("owners", owners)
      .field("entities", entities)
      .field("relationships", relationships);
}

LaneStatsInfo LaneStatsInfo::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("lane"),        object.required<std::int64_t>("documents"),
          object.required<std::int64_t>("groups"),     object.required<std::int64_t>("owners"),
          object.required<std::int64_t>("entities"),   object.required<std::int64_t>("relationships")};
}

void StatsResponse::encode(platform::json::Encoder& out) const {
  out.object()
      .field("publicDocumentCount", publicDocumentCount)
      .field("publicGroupCount", publicGroupCount)
      .field("lane", lane)
      .field("documents", documents)
      .field("groups", groups)
      .field("owners", owners)
      .field("lanes", lanes);
}

StatsResponse StatsResponse::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  StatsResponse response;
  response.publicDocumentCount = object.required<std::int64_t>("publicDocumentCount");
  response.publicGroupCount = object.required<std::int64_t>("publicGroupCount");
  response.lane = object.optional<std::string>("lane");
  response.documents = object.required<std::int64_t>("documents");
  response.groups = object.required<std::int64_t>("groups");
  response.owners = object.required<std::int64_t>("owners");
  response.lanes = object.optional<std::vector<LaneStatsInfo>>("lanes");
  return response;
}

StatsResponse StatsResponse::reduce(const std::map<std::string, lattix::v1::LattixStatsResponse>& answers,
                                    const std::optional<std::string>& lane, std::int64_t publicDocumentCount,
                                    std::int64_t publicGroupCount) {
  StatsResponse response;
  response.publicDocumentCount = publicDocumentCount;
  response.publicGroupCount = publicGroupCount;
  if (lane && !lane->empty()) response.lane = lane;
  std::map<std::string, LaneStatsInfo> lanes;
  for (const auto& [node, answer] : answers) {
    response.documents += answer.document_count();
    response.groups += answer.group_count();
    response.owners = std::max(response.owners, answer.owner_count());
    for (const auto& entry : answer.lanes()) {
      auto& sum = lanes[entry.lane()];
      sum.lane = entry.lane();
      sum.documents += entry.documents();
      sum.groups += entry.groups();
      sum.owners = std::max(sum.owners, entry.owners());
      sum.entities += entry.entities();
      sum.relationships += entry.relationships();
    }
  }
  if (!lanes.empty()) {
    response.lanes.emplace();
    for (auto& [name, entry] : lanes) response.lanes->push_back(std::move(entry));
  }
  return response;
}

bool StatsRateLimiter::allow(const std::string& key) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(key);
  if (found != windows_.end() && now - found->second.start < window) {
    if (found->second.count >= limit) return false;
    ++found->second.count;
    return true;
  }
  if (found == windows_.end() && windows_.size() >= capacity_) {
    std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= window; });
    if (windows_.size() >= capacity_) {
      windows_.erase(std::min_element(windows_.begin(), windows_.end(), [](const auto& a, const auto& b) {
        return a.second.start < b.second.start;
      }));
    }
  }
  windows_[key] = Window{1, now};
  return true;
}

void registerStatsRoute(StagedRoutes& routes, QuibCore& core, std::shared_ptr<LattixFanout> fanout) {
  routes.get("/v1/stats", [&core, fanout, limiter = std::make_shared<StatsRateLimiter>()](
                              const http::server::Request&, http::server::Context& context) {
    const auto app = QuibRequestContext::of(context).callerApp;
    const std::string address = context.peer().address.empty() ? "unknown" : context.peer().address;
    if (!limiter->allow((app ? app->rawValue() : "-") + "|" + address)) {
      throw http::server::HttpError(429, "Too Many Requests");
    }
    const auto lane = core.lane(app);
    std::int64_t publicDocuments = 0;
    std::int64_t publicGroups = 0;
    if (lane) {
      for (const auto& group : fanout->library("", 200, "", std::nullopt, app).groups) {
        if (group.access != Access::available) continue;
        ++publicGroups;
        publicDocuments += static_cast<std::int64_t>(group.documents.size());
      }
    }
    return routeAnswer(StatsResponse::reduce(fanout->stats(app), lane, publicDocuments, publicGroups));
  });
}

}  // namespace quib
