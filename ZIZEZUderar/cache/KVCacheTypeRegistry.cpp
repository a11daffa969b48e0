#include "ZIZEZUderar/cache/KVCacheTypeRegistry.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "ZIZEZUderar/ProgrammingError.h"
#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/ChunkedKVCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"

namespace zizezuderar {
namespace {

spdlog::logger& registryLogger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto registered = spdlog::get("KVCacheTypeRegistry")) return registered;
    return spdlog::stderr_logger_mt("KVCacheTypeRegistry");
  }();
  return *logger;
}

// The class of a cache met while saving whose name no class holds: known by
// its exact type; it restores once the application registers it properly.
KVCacheClass classOfInstance(const KVCache& cache, const std::string& serializedName) {
  const std::type_index type(typeid(cache));
  const std::string name = cache.typeName();
  return KVCacheClass{type, name, serializedName,
                      [name](const std::vector<nd::Array>&, const std::vector<std::string>&) -> std::shared_ptr<KVCache> {
                        throw KVCacheError(name +
                                           " was registered only while saving; call registerKVCacheType before "
                                           "loading caches of it.");
                      },
                      [type](const KVCache& other) { return std::type_index(typeid(other)) == type; }};
}

}  // namespace

KVCacheTypeRegistry& KVCacheTypeRegistry::shared() {
  static KVCacheTypeRegistry registry;
  return registry;
}

KVCacheTypeRegistry::KVCacheTypeRegistry() {
  try {
    registerClass(KVCacheClass::of<KVCacheSimple>(), {"KVCacheSimple"});
    registerClass(KVCacheClass::of<RotatingKVCache>());
    registerClass(KVCacheClass::of<QuantizedKVCache>());
    registerClass(KVCacheClass::of<ChunkedKVCache>());
    registerClass(KVCacheClass::of<ArraysCache>());
    registerClass(KVCacheClass::of<MambaCache>());
    registerClass(KVCacheClass::of<RewindableConvolutionCache>());
    registerClass(KVCacheClass::of<CacheList>());
  } catch (const KVCacheError& error) {
    stopOnProgrammingError(std::string("Built-in cache classes could not be registered: ") + error.what());
  }
}

void KVCacheTypeRegistry::registerClass(const KVCacheClass& cacheClass, const std::vector<std::string>& aliases) {
  if (!cacheClass.serializedClassName) throw KVCacheError(cacheClass.name + " has no serializedClassName");
  std::vector<std::string> names{*cacheClass.serializedClassName};
  names.insert(names.end(), aliases.begin(), aliases.end());
  registerNames(cacheClass, names);
}

void KVCacheTypeRegistry::registerNames(const KVCacheClass& cacheClass, const std::vector<std::string>& names) {
  std::lock_guard guard(lock_);
  for (const auto& name : names) {
    const auto found = entries_.find(name);
    if (found == entries_.end()) {
      entries_.emplace(name, cacheClass);
    } else if (found->second.type != cacheClass.type) {
      throw KVCacheError("Cache class name " + name + " is already registered to " + found->second.name);
    } else {
      // The same class again: the mapping stays; an entry made while saving
      // gains the class's restore.
      found->second = cacheClass;
    }
  }
}

std::optional<KVCacheClass> KVCacheTypeRegistry::type(const std::string& name) const {
  std::lock_guard guard(lock_);
  const auto found = entries_.find(name);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::string KVCacheTypeRegistry::serializedClassName(const KVCache& cache) {
  const auto name = cache.serializedClassName();
  if (!name) throw KVCacheError(cache.typeName() + " has no serializedClassName, so it cannot be saved");
  if (const auto entry = type(*name)) {
    if (!entry->isInstance(cache)) {
      throw KVCacheError(cache.typeName() + " uses cache class name " + *name + ", which belongs to " + entry->name);
    }
  } else {
    registerNames(classOfInstance(cache, *name), {*name});
    registryLogger().warn("Registered {} while saving a prompt cache. Call registerKVCacheType(_:) before loading "
                          "it in a new process.",
                          cache.typeName());
  }
  if (const auto* list = dynamic_cast<const CacheList*>(&cache)) {
    for (const auto& child : list->caches()) serializedClassName(*child);
  }
  return *name;
}

std::shared_ptr<KVCache> KVCacheTypeRegistry::restore(const std::string& name, const std::vector<nd::Array>& state,
                                                      const std::vector<std::string>& metaState) const {
  const auto entry = type(name);
  if (!entry) {
    throw KVCacheError("Unknown cache class: " + name + ". Register custom cache types with registerKVCacheType(_:).");
  }
  return entry->restore(state, metaState);
}

}  // namespace zizezuderar
