// The process-wide cache class registry: built-in names, registration rules
// and the names stored for caches when they are saved.
#include <gtest/gtest.h>

#include "ZIZEZUderar/cache/ArraysCache.h"
#include "ZIZEZUderar/cache/CacheList.h"
#include "ZIZEZUderar/cache/ChunkedKVCache.h"
#include "ZIZEZUderar/cache/KVCacheSimple.h"
#include "ZIZEZUderar/cache/KVCacheTypeRegistry.h"
#include "ZIZEZUderar/cache/QuantizedKVCache.h"
#include "ZIZEZUderar/cache/RewindableConvolutionCache.h"
#include "ZIZEZUderar/cache/RotatingKVCache.h"
#include "ZIZEZUderar/cache/RotatingStagedKVCache.h"

namespace zizezuderar {
namespace {

// A custom class that claims a built-in class's name.
class ImpostorCache : public KVCacheSimple {
 public:
  static constexpr const char* kSerializedClassName = "RotatingKVCache";
  std::string typeName() const override { return "ImpostorCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
};

// A subclass that keeps its parent's name.
class TracedCache : public KVCacheSimple {
 public:
  std::string typeName() const override { return "TracedCache"; }
};

// A custom class with a name of its own, never registered up front.
class JournalCache : public KVCacheSimple {
 public:
  static constexpr const char* kSerializedClassName = "JournalCache";
  std::string typeName() const override { return "JournalCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
};

class AliasedCache : public KVCacheSimple {
 public:
  static constexpr const char* kSerializedClassName = "AliasedCache";
  std::string typeName() const override { return "AliasedCache"; }
  std::optional<std::string> serializedClassName() const override { return kSerializedClassName; }
};

std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const KVCacheError& error) {
    return error.message();
  }
  return "no error";
}

TEST(KVCacheTypeRegistryTest, BuiltInNamesResolveToTheirClasses) {
  auto& registry = KVCacheTypeRegistry::shared();
  const std::vector<std::pair<std::string, std::string>> names{
      {"KVCache", "KVCacheSimple"},       {"KVCacheSimple", "KVCacheSimple"},
      {"RotatingKVCache", "RotatingKVCache"}, {"QuantizedKVCache", "QuantizedKVCache"},
      {"ChunkedKVCache", "ChunkedKVCache"}, {"ArraysCache", "ArraysCache"},
      {"MambaCache", "MambaCache"},       {"RewindableConvolutionCache", "RewindableConvolutionCache"},
      {"CacheList", "CacheList"},
  };
  for (const auto& [name, className] : names) {
    const auto entry = registry.type(name);
    ASSERT_TRUE(entry) << name;
    EXPECT_EQ(entry->name, className);
  }
  EXPECT_FALSE(registry.type("NoSuchCache"));
  EXPECT_NO_THROW(registerKVCacheType<RotatingKVCache>());
  EXPECT_EQ(registry.type("RotatingKVCache")->name, "RotatingKVCache");
}

TEST(KVCacheTypeRegistryTest, RegistrationRefusesTakenAndMissingNames) {
  auto& registry = KVCacheTypeRegistry::shared();
  EXPECT_EQ(errorOf([] { registerKVCacheType<ImpostorCache>(); }),
            "Cache class name RotatingKVCache is already registered to RotatingKVCache");
  EXPECT_EQ(errorOf([&] { registry.registerClass(KVCacheClass::of<AliasedCache>(), {"A", "RotatingKVCache"}); }),
            "Cache class name RotatingKVCache is already registered to RotatingKVCache");
  EXPECT_EQ(registry.type("AliasedCache")->name, "AliasedCache");
  EXPECT_EQ(registry.type("A")->name, "AliasedCache");
  EXPECT_EQ(errorOf([&] { registry.registerClass(KVCacheClass::of<RotatingStagedKVCache>()); }),
            "RotatingStagedKVCache has no serializedClassName");
}

TEST(KVCacheTypeRegistryTest, SavingNamesChecksTheClass) {
  auto& registry = KVCacheTypeRegistry::shared();
  EXPECT_EQ(registry.serializedClassName(KVCacheSimple()), "KVCache");
  EXPECT_EQ(registry.serializedClassName(TracedCache()), "KVCache");
  EXPECT_EQ(errorOf([&] { registry.serializedClassName(ImpostorCache()); }),
            "ImpostorCache uses cache class name RotatingKVCache, which belongs to RotatingKVCache");
  auto live = std::make_shared<RotatingKVCache>(4, 0, 256, 0);
  EXPECT_EQ(errorOf([&] { registry.serializedClassName(RotatingStagedKVCache(live)); }),
            "RotatingStagedKVCache has no serializedClassName, so it cannot be saved");
  const CacheList list({std::make_shared<KVCacheSimple>(), std::make_shared<RotatingStagedKVCache>(live)});
  EXPECT_EQ(errorOf([&] { registry.serializedClassName(list); }),
            "RotatingStagedKVCache has no serializedClassName, so it cannot be saved");

  // An unknown named class is registered on its first save.
  EXPECT_FALSE(registry.type("JournalCache"));
  EXPECT_EQ(registry.serializedClassName(JournalCache()), "JournalCache");
  EXPECT_EQ(registry.type("JournalCache")->name, "JournalCache");
  EXPECT_EQ(registry.serializedClassName(JournalCache()), "JournalCache");
}

TEST(KVCacheTypeRegistryTest, RestoringByName) {
  auto& registry = KVCacheTypeRegistry::shared();
  EXPECT_EQ(errorOf([&] { registry.restore("Missing", {}, {}); }),
            "Unknown cache class: Missing. Register custom cache types with registerKVCacheType(_:).");
  const auto restored = registry.restore("KVCacheSimple", {}, {""});
  EXPECT_EQ(restored->typeName(), "KVCacheSimple");
}

}  // namespace
}  // namespace zizezuderar
