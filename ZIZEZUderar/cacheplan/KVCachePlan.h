// KVCachePlan: the KV-cache configuration a generation asked for and which
// form of the generation parameters it came from. Absent configuration: no
// KV-cache request at all (KVCachePlan::disabled()). Equal by both fields.
#pragma once

#include <optional>

#include "ZIZEZUderar/cacheplan/KVCacheConfiguration.h"

namespace zizezuderar {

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

 private:
  std::optional<KVCacheConfiguration> configuration_;
  std::optional<KVCacheRequestSource> requestSource_;
};

}  // namespace zizezuderar
