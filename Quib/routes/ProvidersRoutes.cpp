#include "Quib/routes/ProvidersRoutes.h"

#include "Kyr/home/KyrModels.h"
#include "Quib/api/ApiCoding.h"
#include "Quib/local/LocalModelRecords.h"
#include "Quib/providers/ModelConfig.h"
#include "http/server/HttpError.h"

#include <spdlog/logger.h>

namespace quib {
namespace {

constexpr std::size_t maximumAskedModels = 16;

// The asked ids: split at commas, blanks (spaces, tabs) trimmed, empty ones
// dropped, at most the first 16.
std::vector<std::string> askedIDs(const std::string& list) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= list.size() && ids.size() < maximumAskedModels) {
    auto end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    auto first = list.find_first_not_of(" \t", start);
    if (first != std::string::npos && first < end) {
      const auto last = list.find_last_not_of(" \t", end - 1);
      ids.push_back(list.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return ids;
}

http::server::HttpError invalidModel(const std::string& id) {
  return http::server::HttpError(400, LocalModelStoreError(LocalModelStoreError::Kind::invalidID, id).what());
}

}  // namespace

void registerLocalModelRoutes(StagedRoutes& routes, const LocalModelRouteServices& services) {
  routes.get("/v1/providers/local/models", [store = services.store](const http::server::Request& request,
                                                                    http::server::Context&) {
    LocalModelsResponse answer;
    for (const auto& id : askedIDs(request.queryParameter("ids").value_or(""))) {
      if (!LocalModelStoreError::isModelID(id)) throw invalidModel(id);
      answer.models.emplace_back(id, store->disk(id));
    }
    return routeAnswer(answer);
  });

  routes.post("/v1/providers/local/download", [store = services.store](const http::server::Request& request,
                                                                       http::server::Context&) {
    const auto body = decodeBody<LocalModelRequest>(request);
    const auto entry = kyr::KyrModels::entry(body.model);
    try {
      store->download(body.model, entry ? entry->revision : std::nullopt);
    } catch (const LocalModelStoreError& error) {
      throw http::server::HttpError(400, error.what());
    }
    return routeAnswer(LocalModelInfo(body.model, store->disk(body.model)));
  });
}

void registerLocalModelRemovalRoute(StagedRoutes& routes, const LocalModelRouteServices& services) {
  routes.post("/v1/providers/local/remove", [services](const http::server::Request& request,
                                                       http::server::Context& context) {
    const auto body = decodeBody<LocalModelRequest>(request);
    const std::set<std::string> inUse{ModelConfig(services.environment()).chatModel(LLMProvider::local)};
    try {
      services.store->remove(body.model, inUse, kyr::KyrModels::kept());
    } catch (const LocalModelStoreError& error) {
      throw http::server::HttpError(error.kind() == LocalModelStoreError::Kind::invalidID ? 400 : 409, error.what());
    }
    context.logger().info("[Providers] removed on-device {}", body.model);
    return routeAnswer(LocalModelInfo(body.model, services.store->disk(body.model)));
  });
}

}  // namespace quib
