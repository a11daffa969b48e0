// Prompt-cache files: a conversation's per-layer caches, the caller's string
// metadata and optionally the model's carried state, saved to one
// safetensors file so that another process can restore them and go on
// decoding without reading the prompt again.
//
// Inside the file: array "i.j" is entry j of cache i's state; metadata
// "0.i.j" is entry j of cache i's metaState, "1.<key>" the caller's value for
// <key>, "2.i" cache i's class name (found again through the
// KVCacheTypeRegistry). Model state, when stored, goes to the arrays
// "__mlx_lm_state_tensor_n" with the metadata "1.__mlx_lm_state_version"
// ("1"), "1.__mlx_lm_state_count" and "1.__mlx_lm_state_n_key", and every
// class name then carries the prefix "__mlx_lm_state_v1__:". Caller keys may
// not begin with "__mlx_lm_state_".
//
// A file is outside input: every name, index and count read from it is
// checked before use, and each cache class's restore checks its own arrays
// and texts. Failures are KVCacheError with the texts of the format;
// errors of the safetensors reader and writer (a missing or malformed file,
// another extension), of the registry, of a class's restore and of the
// state's serialisation pass through unchanged. A failed save writes
// nothing; a failed load returns nothing.
//
// Threads: runs in the caller and reads the caches without locking them.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "ZIZEZUderar/cache/KVCache.h"
#include "ZIZEZUderar/model/LMOutput.h"

namespace zizezuderar {

/// Everything a prompt-cache file holds.
struct PromptCacheSnapshot {
  KVCacheArray cache;
  /// The caller's metadata, without the model state's reserved keys.
  std::map<std::string, std::string> metadata;
  std::optional<LMOutput::State> state;
};

void savePromptCache(const std::filesystem::path& path, const KVCacheArray& cache,
                     const std::map<std::string, std::string>& metadata,
                     const std::optional<LMOutput::State>& state = std::nullopt);

PromptCacheSnapshot loadPromptCacheSnapshot(const std::filesystem::path& path);

/// The caches and metadata of a file without model state; throws "Prompt
/// cache contains model state; use loadPromptCacheSnapshot(url:) to restore
/// it" for a file with one.
std::pair<KVCacheArray, std::map<std::string, std::string>> loadPromptCache(const std::filesystem::path& path);

}  // namespace zizezuderar
