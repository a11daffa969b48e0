// KVCacheTypeRegistry: the process-wide map from the class names a
// prompt-cache file stores to the cache classes that restore them. It starts
// with every built-in cache class ("KVCache" with the alias "KVCacheSimple",
// "RotatingKVCache", "QuantizedKVCache", "ChunkedKVCache", "ArraysCache",
// "MambaCache", "RewindableConvolutionCache", "CacheList"); applications add
// their own classes with registerKVCacheType<T>() before loading a file that
// names them.
//
// Entries are only ever added: one name maps to one class for the life of the
// process. Errors are KVCacheError with the texts given below.
//
// Threads: one lock guards the entries; every operation may be called from
// any thread. `shared()` is created once, on first use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "ZIZEZUderar/TypeNames.h"
#include "ZIZEZUderar/cache/KVCache.h"

namespace zizezuderar {

using RestoreFunction = std::function<std::shared_ptr<KVCache>(const std::vector<nd::Array>&,
                                                               const std::vector<std::string>&)>;

/// A cache class as a value: its identity, its unqualified name, the name it
/// declares for files (absent: it cannot be saved), its static restore and a
/// test for its instances (subclasses included).
struct KVCacheClass {
  std::type_index type;
  std::string name;
  std::optional<std::string> serializedClassName;
  RestoreFunction restore;
  std::function<bool(const KVCache&)> isInstance;

  /// T names itself through a static `kSerializedClassName` (when it has
  /// one) and restores through its static `restore(state, metaState)`.
  template <class T>
  static KVCacheClass of() {
    std::optional<std::string> serialized;
    if constexpr (requires { T::kSerializedClassName; }) serialized = std::string(T::kSerializedClassName);
    return KVCacheClass{std::type_index(typeid(T)), unqualifiedTypeName(typeid(T)), serialized, &T::restore,
                        [](const KVCache& cache) { return dynamic_cast<const T*>(&cache) != nullptr; }};
  }
};

class KVCacheTypeRegistry final {
 public:
  static KVCacheTypeRegistry& shared();

  KVCacheTypeRegistry(const KVCacheTypeRegistry&) = delete;
  KVCacheTypeRegistry& operator=(const KVCacheTypeRegistry&) = delete;

  /// Registers the class under its serialized name, then under each alias,
  /// in order. A name already held by this class is left as it is. Throws
  /// "<Type> has no serializedClassName" for a class without a name, and
  /// "Cache class name <name> is already registered to <Other>" for a name
  /// another class holds; names handled before that one stay registered.
  void registerClass(const KVCacheClass& cacheClass, const std::vector<std::string>& aliases = {});

  /// The class registered under exactly this name, or absent.
  std::optional<KVCacheClass> type(const std::string& name) const;

  /// The name to store for the cache; a cache list's children are checked
  /// too. Throws "<Type> has no serializedClassName, so it cannot be saved"
  /// and "<Type> uses cache class name <name>, which belongs to <Other>".
  /// A name no class holds yet is registered for the cache's class (with a
  /// warning on the "KVCacheTypeRegistry" logger); such a class restores
  /// only once the application registers it with registerKVCacheType<T>().
  std::string serializedClassName(const KVCache& cache);

  /// The cache the named class restores from the arrays and texts; throws
  /// "Unknown cache class: <name>. Register custom cache types with
  /// registerKVCacheType(_:)." for a name no class holds, and whatever the
  /// class's restore throws.
  std::shared_ptr<KVCache> restore(const std::string& name, const std::vector<nd::Array>& state,
                                   const std::vector<std::string>& metaState) const;

 private:
  KVCacheTypeRegistry();
  void registerNames(const KVCacheClass& cacheClass, const std::vector<std::string>& names);

  mutable std::mutex lock_;
  std::map<std::string, KVCacheClass> entries_;
};

/// Registers T on the shared registry under its serialized name. When T was
/// registered automatically while a cache of it was saved, this gives that
/// entry T's restore.
template <class T>
void registerKVCacheType() {
  KVCacheTypeRegistry::shared().registerClass(KVCacheClass::of<T>());
}

}  // namespace zizezuderar
