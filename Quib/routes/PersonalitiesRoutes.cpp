#include "Quib/routes/PersonalitiesRoutes.h"

#include "Quib/api/ApiCoding.h"
#include "http/server/HttpError.h"
#include "platform/json/Json.h"
#include "platform/unicode/Normalization.h"

#include <spdlog/logger.h>

#include <set>

namespace quib {

void PersonalitiesResponse::encode(platform::json::Encoder& out) const {
  out.object().field("personalities", personalities);
}

PersonalitiesResponse PersonalitiesResponse::decode(const platform::json::Decoder& in) {
  return {in.object().required<std::vector<Personality>>("personalities")};
}

void registerPersonalitiesRoute(StagedRoutes& routes, std::shared_ptr<PersonalityStore> store) {
  routes.get("/v1/personalities", [store](const http::server::Request&, http::server::Context&) {
    return routeAnswer(PersonalitiesResponse{store->all()});
  });
}

void registerAdminPersonalitiesRoute(StagedRoutes& routes, std::shared_ptr<PersonalityStore> store) {
  routes.put("/v1/admin/personalities", [store](const http::server::Request& request,
                                                http::server::Context& context) {
    auto body = decodeBody<PersonalitiesResponse>(request);
    if (body.personalities.empty()) throw http::server::HttpError(400, "Provide at least one personality.");
    std::set<std::string> ids;
    std::string joined;
    for (const auto& personality : body.personalities) {
      if (personality.id.empty() || !ids.insert(platform::unicode::nfc(personality.id)).second) {
        throw http::server::HttpError(400, "Personality ids must be unique and non-empty.");
      }
      joined += (joined.empty() ? "" : ", ") + personality.id;
    }
    store->update(std::move(body.personalities));
    context.logger().info("[Admin] personalities updated — {}", joined);
    return routeAnswer(PersonalitiesResponse{store->all()});
  });
}

}  // namespace quib
