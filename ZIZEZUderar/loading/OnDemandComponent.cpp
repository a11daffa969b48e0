#include "ZIZEZUderar/loading/OnDemandComponent.h"

#include <future>

#include "ZIZEZUderar/loading/CheckpointNameMapping.h"
#include "ZIZEZUderar/loading/CheckpointRenaming.h"
#include "ZIZEZUderar/loading/WeightFiles.h"

namespace zizezuderar {

ModelCheckpoint AnyOnDemandComponent::Source::checkpoint() const {
  ModelCheckpoint checkpoint = loadModelCheckpoint(urls, [this](const std::string& name) {
    for (const std::string& space : namespaces) {
      if (nameIsUnderPrefix(name, space)) return true;
    }
    return false;
  });
  checkpoint.perLayerQuantization = perLayerQuantization;
  return checkpoint;
}

bool AnyOnDemandComponent::isLoaded() const {
  std::lock_guard guard(stateLock_);
  return loaded_ != nullptr;
}

bool AnyOnDemandComponent::isPending() const {
  std::lock_guard guard(stateLock_);
  return !loaded_ && source_.has_value();
}

std::optional<std::vector<nd::Array>> AnyOnDemandComponent::loadedTensors() const {
  std::shared_ptr<nd::nn::Module> module;
  {
    std::lock_guard guard(stateLock_);
    module = loaded_;
  }
  if (!module) return std::nullopt;
  return module->innerState();
}

void AnyOnDemandComponent::setSource(std::optional<Source> source) {
  std::lock_guard guard(stateLock_);
  loaded_.reset();
  source_ = std::move(source);
}

std::shared_ptr<nd::nn::Module> AnyOnDemandComponent::loadModule() {
  std::lock_guard build(loadLock_);
  return this->build();
}

void AnyOnDemandComponent::loadInBackground() {
  std::async(std::launch::async, [this] { loadModule(); }).get();
}

std::shared_ptr<nd::nn::Module> AnyOnDemandComponent::build() {
  std::optional<Source> source;
  {
    std::lock_guard guard(stateLock_);
    if (loaded_) return loaded_;
    source = source_;
  }
  if (!source) throw OnDemandComponentError(component_);
  std::shared_ptr<nd::nn::Module> module = make_();
  const ModelCheckpoint prepared = source->prepare(source->checkpoint());
  applyCheckpoint(prepared, *module);
  nd::eval(module->innerState());
  std::lock_guard guard(stateLock_);
  loaded_ = module;
  source_.reset();
  return module;
}

}  // namespace zizezuderar
