#include "Quib/routes/ProvidersRoutes.h"

#include "Kyr/home/KyrModels.h"
#include "Quib/api/ApiCoding.h"
#include "Quib/local/LocalBackend.h"
#include "Quib/local/ProviderRecords.h"
#include "Quib/providers/ProviderUnavailable.h"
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

// The on-device state as the provider list and the warm-up report it: a
// failed backend check wins over the runner's model state.
LocalState localState(const LocalRunner& local) {
  if (auto failure = local.backendFailure()) return {LocalState::Kind::failed, 0, {}, *failure};
  return local.state();
}

ProviderInfo hostedRow(LLMProvider provider, std::string displayName, std::string_view keyName,
                       const kyr::ProviderKeyStore& keys) {
  ProviderInfo row;
  row.id = std::string(name(provider));
  row.displayName = std::move(displayName);
  row.available = keys.value(keyName).has_value();
  row.state = row.available ? "ready" : "unconfigured";
  if (!row.available) row.reason = ProviderUnavailable::missingKey(keyName).what();
  row.capabilities = {true, true, true, true, false, false, false};
  return row;
}

ProviderInfo localRow(const LocalState& state, const std::optional<std::string>& backendFailure) {
  ProviderInfo row;
  row.id = "local";
  row.displayName = "On-device";
  row.state = std::string(state.name());
  if (state.kind == LocalState::Kind::loading) row.progress = state.progress;
  row.capabilities = {true, true, true, true, true, false, false};
  if (backendFailure) {
    row.state = "failed";
    row.reason = backendFailure;
  } else if (state.kind == LocalState::Kind::failed) {
    row.reason = state.message;
  }
  row.available = !row.reason;
  return row;
}

}  // namespace

void registerProvidersRoutes(StagedRoutes& routes, const ProviderRouteServices& services) {
  routes.get("/v1/providers", [services](const http::server::Request&, http::server::Context&) {
    const auto environment = services.environment();
    const ModelConfig config(environment);
    const auto serverDefault = quib::serverDefault(environment);
    ProvidersResponse answer;
    answer.providers.push_back(
        hostedRow(LLMProvider::mistral, "Mistral (Hosted)", kyr::ProviderKeyStore::mistralAPIKey, *services.keys));
    answer.providers.push_back(hostedRow(LLMProvider::tinker, "Thinking Machines (Hosted)",
                                         kyr::ProviderKeyStore::tinkerAPIKey, *services.keys));
    answer.providers.push_back(localRow(localState(*services.local), LocalBackend::failure(environment)));
    for (auto& row : answer.providers) {
      const auto provider = row.id == "mistral" ? LLMProvider::mistral
                            : row.id == "tinker" ? LLMProvider::tinker
                                                 : LLMProvider::local;
      row.isDefault = provider == serverDefault;
      row.model = config.chatModel(provider);
    }
    answer.defaultProvider = std::string(name(serverDefault));
    for (const auto& entry : kyr::KyrModels::all()) {
      answer.catalog.emplace_back(entry, services.local->models()->disk(entry.id));
    }
    return routeAnswer(answer);
  });

  routes.post("/v1/providers/local/warm", [services](const http::server::Request& request,
                                                     http::server::Context& context) {
    std::string target = ModelConfig(services.environment()).chatModel(LLMProvider::local);
    ProviderWarmRequest body;
    try {
      body = decodeBody<ProviderWarmRequest>(request);
    } catch (const std::exception&) {
      // A missing or unreadable body warms the current model.
    }
    const bool load = body.load.value_or(true);
    if (body.model && !body.model->empty()) {
      if (body.model->find('/') == std::string::npos || body.model->starts_with("tinker://")) {
        throw invalidModel(*body.model);
      }
      target = *body.model;
      const auto& store = *services.local->models();
      ModelConfig::chooseLocalModel(target, [&](std::string_view id) {
        return load || store.disk(std::string(id)).kind == LocalModelDisk::Kind::installed;
      });
    }
    if (load) {
      context.logger().info("[Providers] warming on-device {}", target);
      services.local->warmInBackground(target);
    } else {
      context.logger().info("[Providers] on-device model is now {} (not loaded)", target);
    }
    return routeAnswer(ProviderWarmResponse{true, std::string(localState(*services.local).name()), target});
  });

  routes.get("/v1/providers/local/models", [store = services.local->models()](const http::server::Request& request,
                                                                             http::server::Context&) {
    LocalModelsResponse answer;
    for (const auto& id : askedIDs(request.queryParameter("ids").value_or(""))) {
      if (!LocalModelStoreError::isModelID(id)) throw invalidModel(id);
      answer.models.emplace_back(id, store->disk(id));
    }
    return routeAnswer(answer);
  });

  routes.post("/v1/providers/local/download", [store = services.local->models()](
                                                  const http::server::Request& request, http::server::Context&) {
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

void registerLocalModelRemovalRoute(StagedRoutes& routes, const ProviderRouteServices& services) {
  routes.post("/v1/providers/local/remove", [services](const http::server::Request& request,
                                                       http::server::Context& context) {
    const auto body = decodeBody<LocalModelRequest>(request);
    std::set<std::string> inUse{ModelConfig(services.environment()).chatModel(LLMProvider::local)};
    // While a model loads every removal waits; a loaded model stays.
    if (!services.local->backendFailure()) {
      const auto state = services.local->state();
      if (state.kind == LocalState::Kind::ready) inUse.insert(state.modelID);
      if (state.kind == LocalState::Kind::loading) inUse.insert(body.model);
    }
    try {
      services.local->models()->remove(body.model, inUse, kyr::KyrModels::kept());
    } catch (const LocalModelStoreError& error) {
      throw http::server::HttpError(error.kind() == LocalModelStoreError::Kind::invalidID ? 400 : 409, error.what());
    }
    context.logger().info("[Providers] removed on-device {}", body.model);
    return routeAnswer(LocalModelInfo(body.model, services.local->models()->disk(body.model)));
  });
}

}  // namespace quib
