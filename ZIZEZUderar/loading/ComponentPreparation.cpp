#include "ZIZEZUderar/loading/ComponentPreparation.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <typeinfo>

#include "ZIZEZUderar/TypeNames.h"

namespace zizezuderar {

namespace {

spdlog::logger& componentLogger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto registered = spdlog::get("model-component")) return registered;
    return spdlog::stderr_color_mt("model-component");
  }();
  return *logger;
}

std::set<std::string> modulePaths(nd::nn::Module& model) {
  std::set<std::string> paths;
  for (const auto& entry : model.namedModules()) paths.insert(entry.first);
  return paths;
}

}  // namespace

std::vector<CheckpointComponent> checkpointModules(const std::vector<std::string>& names) {
  std::vector<CheckpointComponent> components;
  for (const std::string& name : names) components.emplace_back(name, std::vector<std::string>{name, "model." + name}, name,
                                                                std::vector<std::string>{});
  return components;
}

std::set<ModelComponent> neededComponents(const LMInput& input) {
  if (input.image || input.video) return {ModelComponent::vision()};
  return {};
}

std::vector<std::string> prepareComponents(BaseLanguageModel& model, const std::vector<std::filesystem::path>& urls,
                                           const std::set<ModelComponent>& excluded, ComponentLoading loading,
                                           const std::optional<BaseConfiguration::PerLayerQuantization>& plan) {
  const auto* provider = dynamic_cast<const ModelComponentsProviding*>(&model);
  if (!provider) return {};
  std::map<ModelComponent, std::shared_ptr<AnyOnDemandComponent>> handles;
  for (const auto& handle : provider->onDemandComponents()) handles.emplace(handle->component(), handle);
  const std::set<std::string> paths = modulePaths(model);

  std::vector<std::string> skipped;
  for (const auto& [component, parts] : provider->modelComponents()) {
    const auto handle = handles.find(component);
    bool remove = false;
    if (handle != handles.end()) {
      if (excluded.contains(component)) {
        handle->second->setSource(std::nullopt);
        remove = true;
      } else if (loading == ComponentLoading::immediate) {
        handle->second->setSource(std::nullopt);
      } else {
        std::vector<std::string> namespaces;
        for (const CheckpointComponent& part : parts) {
          namespaces.insert(namespaces.end(), part.namespaces().begin(), part.namespaces().end());
        }
        std::weak_ptr<nd::nn::Module> weakModel = model.weak_from_this();
        handle->second->setSource(AnyOnDemandComponent::Source{
            urls, std::move(namespaces), plan, [weakModel, component](const ModelCheckpoint& checkpoint) {
              const auto owner = std::dynamic_pointer_cast<BaseLanguageModel>(weakModel.lock());
              if (!owner) throw OnDemandComponentError(component);
              return owner->prepareCheckpoint(checkpoint);
            }});
        remove = true;
      }
    } else if (excluded.contains(component)) {
      for (const CheckpointComponent& part : parts) {
        if (paths.contains(part.destination())) {
          componentLogger().warn("{} loads its built-in {} component: excludedComponents only skips on-demand components.",
                                 unqualifiedTypeName(typeid(model)), component.name());
          break;
        }
      }
    }

    std::optional<std::map<std::string, std::shared_ptr<nd::nn::Module>>> rebuilt;
    for (const CheckpointComponent& part : parts) {
      const std::string& destination = part.destination();
      if (remove) {
        if (paths.contains(destination)) model.replaceModule(destination, nullptr);
        skipped.insert(skipped.end(), part.namespaces().begin(), part.namespaces().end());
        continue;
      }
      if (paths.contains(destination)) continue;
      if (!rebuilt) {
        rebuilt.emplace();
        if (handle != handles.end()) {
          for (auto& [path, module] : handle->second->make()->namedModules()) rebuilt->emplace(path, module);
        }
      }
      const auto found = rebuilt->find(destination);
      if (found != rebuilt->end()) {
        model.replaceModule(destination, found->second);
      } else {
        skipped.insert(skipped.end(), part.namespaces().begin(), part.namespaces().end());
      }
    }
  }
  return skipped;
}

std::vector<std::shared_ptr<AnyOnDemandComponent>> pendingOnDemandComponents(
    const BaseLanguageModel& model, const std::set<ModelComponent>& among) {
  if (among.empty()) return {};
  const auto* provider = dynamic_cast<const ModelComponentsProviding*>(&model);
  if (!provider) return {};
  std::vector<std::shared_ptr<AnyOnDemandComponent>> pending;
  for (const auto& handle : provider->onDemandComponents()) {
    if (among.contains(handle->component()) && handle->isPending()) pending.push_back(handle);
  }
  return pending;
}

void loadOnDemandComponents(const std::vector<std::shared_ptr<AnyOnDemandComponent>>& components) {
  for (const auto& component : components) component->loadInBackground();
}

}  // namespace zizezuderar
