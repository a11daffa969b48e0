#include "ZIZEZUderar/model/PromptCacheFile.h"

#include <algorithm>
#include <set>
#include <vector>

#include "ZIZEZUderar/cache/KVCacheTypeRegistry.h"
#include "ZIZEZUderar/cache/PromptCacheInteger.h"
#include "array/Safetensors.h"

namespace zizezuderar {
namespace {

const std::string kStatePrefix = "__mlx_lm_state_";
const std::string kStateTensorPrefix = "__mlx_lm_state_tensor_";
const std::string kVersionKey = "__mlx_lm_state_version";
const std::string kCountKey = "__mlx_lm_state_count";
const std::string kMarker = "__mlx_lm_state_v1__:";

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string stateKeyName(std::int64_t n) { return kStatePrefix + decimalText(n) + "_key"; }

// The pieces of a name cut at every ".", empty pieces dropped.
std::vector<std::string> pieces(const std::string& name) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    if (dot > start) result.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return result;
}

// Model-state pairs in key order; none for an absent or empty state.
std::map<std::string, nd::Array> promptCacheStateArrays(const std::optional<LMOutput::State>& state,
                                                        const std::map<std::string, std::string>& userMetadata) {
  for (const auto& [key, value] : userMetadata) {
    if (startsWith(key, kStatePrefix)) throw KVCacheError("User metadata uses the reserved prompt cache state namespace");
  }
  if (!state) return {};
  return state->serializedArrays();
}

struct FileMetadata {
  std::vector<std::vector<std::string>> metaStates;
  std::map<std::string, std::string> user;
  std::vector<std::string> classNames;
};

// An index of a "0." or "2." key: absent when the piece is not an integer
// (the entry is then ignored); a negative one, or one no well-formed file of
// this many entries can hold, is refused.
std::optional<std::size_t> metadataIndex(const std::string& piece, const std::string& key, std::size_t entryCount) {
  const auto value = parseDecimalInteger(piece);
  if (!value) return std::nullopt;
  if (*value < 0 || static_cast<std::uint64_t>(*value) >= entryCount) {
    throw KVCacheError("Corrupt prompt cache: metadata key '" + key + "' has an index out of range.");
  }
  return static_cast<std::size_t>(*value);
}

FileMetadata unflattenMetadata(const std::map<std::string, std::string>& metadata) {
  FileMetadata result;
  const std::size_t entryCount = metadata.size();
  for (const auto& [key, value] : metadata) {
    const auto parts = pieces(key);
    if (parts.size() >= 3 && parts[0] == "0") {
      const auto i = metadataIndex(parts[1], key, entryCount);
      const auto j = metadataIndex(parts[2], key, entryCount);
      if (!i || !j) continue;
      if (result.metaStates.size() <= *i) result.metaStates.resize(*i + 1);
      auto& list = result.metaStates[*i];
      if (list.size() <= *j) list.resize(*j + 1);
      list[*j] = value;
    } else if (parts.size() >= 2 && parts[0] == "1") {
      std::string userKey = parts[1];
      for (std::size_t p = 2; p < parts.size(); ++p) userKey += "." + parts[p];
      result.user[userKey] = value;
    } else if (parts.size() >= 2 && parts[0] == "2") {
      const auto i = metadataIndex(parts[1], key, entryCount);
      if (!i) continue;
      if (result.classNames.size() <= *i) result.classNames.resize(*i + 1);
      result.classNames[*i] = value;
    }
  }
  return result;
}

// Takes the model state out of the arrays and the caller's metadata.
std::optional<LMOutput::State> loadPromptCacheState(std::map<std::string, nd::Array>& arrays,
                                                    std::map<std::string, std::string>& metadata) {
  std::int64_t stateKeyCount = 0;
  for (const auto& entry : metadata) stateKeyCount += startsWith(entry.first, kStatePrefix) ? 1 : 0;
  std::int64_t stateTensorCount = 0;
  for (const auto& entry : arrays) stateTensorCount += startsWith(entry.first, kStateTensorPrefix) ? 1 : 0;
  if (stateKeyCount == 0 && stateTensorCount == 0) return std::nullopt;

  const auto version = metadata.find(kVersionKey);
  if (version == metadata.end() || version->second != "1") throw KVCacheError("Unsupported prompt cache state format");
  const auto countText = metadata.find(kCountKey);
  const auto count = countText == metadata.end() ? std::nullopt : parseDecimalInteger(countText->second);
  // A count beyond the entries present stops at the first missing one.
  if (!count || *count < 1) throw KVCacheError("Invalid prompt cache state count");
  std::map<std::string, nd::Array> filed;
  for (std::int64_t n = 0; n < *count; ++n) {
    const auto key = metadata.find(stateKeyName(n));
    const auto tensor = arrays.find(kStateTensorPrefix + decimalText(n));
    if (key == metadata.end() || tensor == arrays.end()) {
      throw KVCacheError("Invalid prompt cache state entry at index " + decimalText(n));
    }
    if (filed.contains(key->second)) throw KVCacheError("Duplicate prompt cache state key: " + key->second);
    filed.emplace(key->second, tensor->second);
    arrays.erase(tensor);
  }
  if (stateKeyCount != *count + 2) throw KVCacheError("Unexpected prompt cache state metadata");
  if (stateTensorCount != *count) throw KVCacheError("Unexpected prompt cache state tensors");
  std::erase_if(metadata, [](const auto& entry) { return startsWith(entry.first, kStatePrefix); });
  return LMOutput::State(filed);
}

void loadPromptCacheClasses(std::vector<std::string>& classNames, bool hasState) {
  if (hasState) {
    const bool marked = !classNames.empty() && std::all_of(classNames.begin(), classNames.end(), [](const auto& name) {
      return startsWith(name, kMarker);
    });
    if (!marked) throw KVCacheError("Prompt cache model state is missing its compatibility marker");
    for (auto& name : classNames) name.erase(0, kMarker.size());
  } else if (std::any_of(classNames.begin(), classNames.end(),
                         [](const auto& name) { return startsWith(name, kMarker); })) {
    throw KVCacheError("Prompt cache compatibility marker has no model state");
  }
}

std::vector<std::vector<nd::Array>> unflattenArrays(const std::map<std::string, nd::Array>& arrays,
                                                    std::size_t cacheCount) {
  std::vector<std::vector<std::pair<std::int64_t, nd::Array>>> indexed(cacheCount);
  for (const auto& [name, array] : arrays) {
    const auto parts = pieces(name);
    const auto i = parts.size() == 2 ? parseDecimalInteger(parts[0]) : std::nullopt;
    const auto j = parts.size() == 2 ? parseDecimalInteger(parts[1]) : std::nullopt;
    if (!i || !j || *i < 0 || static_cast<std::uint64_t>(*i) >= cacheCount || *j < 0) {
      throw KVCacheError("Corrupt prompt cache: invalid array key '" + name + "'.");
    }
    indexed[static_cast<std::size_t>(*i)].emplace_back(*j, array);
  }
  std::vector<std::vector<nd::Array>> states(cacheCount);
  for (std::size_t i = 0; i < cacheCount; ++i) {
    auto& entries = indexed[i];
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (entries[k].first != static_cast<std::int64_t>(k)) {
        throw KVCacheError("Corrupt prompt cache: cache " + decimalText(static_cast<std::int64_t>(i)) +
                           " has non-contiguous array indices.");
      }
      states[i].push_back(entries[k].second);
    }
  }
  return states;
}

}  // namespace

void savePromptCache(const std::filesystem::path& path, const KVCacheArray& cache,
                     const std::map<std::string, std::string>& metadata, const std::optional<LMOutput::State>& state) {
  const auto stateArrays = promptCacheStateArrays(state, metadata);
  if (!stateArrays.empty() && cache.empty()) throw KVCacheError("Model state requires at least one prompt cache");

  auto& registry = KVCacheTypeRegistry::shared();
  std::vector<std::string> classNames;
  for (const auto& layer : cache) {
    classNames.push_back((stateArrays.empty() ? "" : kMarker) + registry.serializedClassName(*layer));
  }

  std::map<std::string, nd::Array> arrays;
  std::map<std::string, std::string> flatMetadata;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const std::string prefix = decimalText(static_cast<std::int64_t>(i)) + ".";
    const auto layerState = cache[i]->state();
    for (std::size_t j = 0; j < layerState.size(); ++j) {
      arrays.emplace(prefix + decimalText(static_cast<std::int64_t>(j)), layerState[j]);
    }
    const auto layerMeta = cache[i]->metaState();
    for (std::size_t j = 0; j < layerMeta.size(); ++j) {
      flatMetadata["0." + prefix + decimalText(static_cast<std::int64_t>(j))] = layerMeta[j];
    }
    flatMetadata["2." + decimalText(static_cast<std::int64_t>(i))] = classNames[i];
  }
  for (const auto& [key, value] : metadata) flatMetadata["1." + key] = value;

  if (!stateArrays.empty()) {
    flatMetadata["1." + kVersionKey] = "1";
    flatMetadata["1." + kCountKey] = decimalText(static_cast<std::int64_t>(stateArrays.size()));
    std::int64_t n = 0;
    for (const auto& [key, array] : stateArrays) {
      arrays.emplace(kStateTensorPrefix + decimalText(n), array);
      flatMetadata["1." + stateKeyName(n)] = key;
      ++n;
    }
  }
  nd::saveArrays(arrays, flatMetadata, path);
}

PromptCacheSnapshot loadPromptCacheSnapshot(const std::filesystem::path& path) {
  auto contents = nd::loadArraysAndMetadata(path);
  auto metadata = unflattenMetadata(contents.metadata);
  auto state = loadPromptCacheState(contents.arrays, metadata.user);
  loadPromptCacheClasses(metadata.classNames, state.has_value());
  if (metadata.metaStates.size() != metadata.classNames.size()) throw KVCacheError("Mismatch in cache counts");
  const auto states = unflattenArrays(contents.arrays, metadata.metaStates.size());

  auto& registry = KVCacheTypeRegistry::shared();
  PromptCacheSnapshot snapshot;
  for (std::size_t i = 0; i < states.size(); ++i) {
    snapshot.cache.push_back(registry.restore(metadata.classNames[i], states[i], metadata.metaStates[i]));
  }
  snapshot.metadata = std::move(metadata.user);
  snapshot.state = std::move(state);
  return snapshot;
}

std::pair<KVCacheArray, std::map<std::string, std::string>> loadPromptCache(const std::filesystem::path& path) {
  auto snapshot = loadPromptCacheSnapshot(path);
  if (snapshot.state) {
    throw KVCacheError("Prompt cache contains model state; use loadPromptCacheSnapshot(url:) to restore it");
  }
  return {std::move(snapshot.cache), std::move(snapshot.metadata)};
}

}  // namespace zizezuderar
