// KVCachePlan: the KV-cache configuration a generation asked for and which
// form of the generation parameters it came from. Absent configuration: no
// KV-cache request at all (KVCachePlan::disabled()). Equal by both fields.
//
// Its operations bring caches into line with the configuration: `apply`
// converts plain layers past the compression start, `applyAndValidate`
// validates first and counts what happened, `validated` only checks, and
// `report` describes each cache leaf. On a storage they require that the
// storage follows this plan and has no round open (else the process stops),
// and they keep the storage's terminal flag: once an application has found
// nothing left waiting, later ones are skipped until the caches are replaced.
// Validation errors are KVCacheConfigurationError, thrown before any change.
#pragma once

#include <optional>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"

namespace zizezuderar {

struct KVCacheApplicationResult;
struct KVCacheRuntimeReport;
class KVCacheStorage;

/// Where a configuration came from: the loose fields or the typed field.
enum class KVCacheRequestSource { legacy, typed };

class KVCachePlan {
 public:
  /// The source is absent with no configuration, `typed` when a
  /// configuration comes without one, otherwise as given.
  KVCachePlan(std::optional<KVCacheConfiguration> configuration, std::optional<KVCacheRequestSource> requestSource);
  static KVCachePlan disabled() { return KVCachePlan(std::nullopt, std::nullopt); }

  const std::optional<KVCacheConfiguration>& configuration() const noexcept { return configuration_; }
  std::optional<KVCacheRequestSource> requestSource() const noexcept { return requestSource_; }

  bool operator==(const KVCachePlan&) const = default;

  void apply(KVCacheArray& caches) const;
  void apply(KVCacheStorage& storage) const;
  /// Absent without a configuration, and on a storage once it is terminal.
  std::optional<KVCacheApplicationResult> applyAndValidate(KVCacheArray& caches) const;
  std::optional<KVCacheApplicationResult> applyAndValidate(KVCacheStorage& storage) const;
  const KVCacheArray& validated(const KVCacheArray& caches) const;
  /// Also assigns the storage's list again (forgetting its last round and
  /// its terminal flag).
  KVCacheStorage& validated(KVCacheStorage& storage) const;
  /// Absent without a configuration; a bare list has no token count.
  std::optional<KVCacheRuntimeReport> report(const KVCacheArray& caches) const;
  std::optional<KVCacheRuntimeReport> report(const KVCacheStorage& storage) const;

 private:
  std::optional<KVCacheConfiguration> configuration_;
  std::optional<KVCacheRequestSource> requestSource_;
};

}  // namespace zizezuderar
