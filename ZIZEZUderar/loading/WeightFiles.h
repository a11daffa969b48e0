// The weight files of a model folder and reading them into one checkpoint.
//
// Selection: the weight files are the folder's top-level files whose
// extension is exactly "safetensors", sorted by name. `automatic` uses the
// shards named by "model.safetensors.index.json" ("weight_map": tensor name
// to shard file) when every one exists, else the files whose names begin
// with "model", else those beginning with "weight", else all of them;
// `allFilesPresent` takes every one. A model's extra files join the list
// when they exist. Shard names are outside input: an absolute name or one
// with a ".." segment is refused with WeightFilesError.
//
// Reading: each file's header is listed first, the tensors the caller does
// not want are dropped, and each file is cut into contiguous load groups of
// roughly equal byte size (at least `minimumGroupBytes`, 256 MiB by
// default); the groups of all files are then read at once on worker
// threads, feeding the reporter bound by ModelLoadProgressScope on the
// calling thread. A tensor name held by two files is refused with
// WeightFilesError naming both files; the first error of any group is thrown
// once every group has ended, and nothing read is kept.
//
// The functions hold no shared state; the name predicate is called from
// several threads at once and must not depend on call order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZIZEZUderar/model/ModelCheckpoint.h"

namespace zizezuderar {

enum class WeightFileSelection { automatic, allFilesPresent };

/// A weight-file list or a checkpoint that cannot be used; what() says why.
class WeightFilesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The weight files of `directory`. Throws WeightFilesError for an index
/// naming an unsafe shard, and the file system's and JSON decoder's errors
/// for an index that cannot be read or decoded (or lacks "weight_map").
std::vector<std::filesystem::path> safetensorWeightURLs(const std::filesystem::path& directory,
                                                        WeightFileSelection selection = WeightFileSelection::automatic,
                                                        const std::vector<std::string>& additionalFiles = {});

/// The total size of the selected weight files; 0 for a missing folder.
/// Never throws: what cannot be measured counts 0.
std::int64_t safetensorsByteCount(const std::filesystem::path& directory, WeightFileSelection selection);

using TensorNamePredicate = std::function<bool(const std::string&)>;

struct CheckpointReadOptions {
  /// The smallest target size of a load group, in bytes.
  std::int64_t minimumGroupBytes = std::int64_t{256} << 20;
  /// Workers the bytes are shared between; absent means the active cores,
  /// raised to 4 and capped at 16.
  std::optional<int> workerCount = std::nullopt;
};

/// One unit of parallel reading: a file and the tensors to take from it.
/// No names: the header could not be listed and every accepted tensor is
/// taken. Empty names: nothing is kept, the file is opened for its metadata.
struct CheckpointWorkItem {
  std::size_t file = 0;
  std::filesystem::path path;
  std::optional<std::vector<std::string>> names;
  std::int64_t byteCount = 0;
};

/// The work items of a read, in file order (headers only are read).
std::vector<CheckpointWorkItem> planCheckpointRead(const std::vector<std::filesystem::path>& files,
                                                   const TensorNamePredicate& isRead,
                                                   const CheckpointReadOptions& options = {});

/// Every tensor of the files whose name the predicate accepts.
ModelCheckpoint loadModelCheckpoint(const std::vector<std::filesystem::path>& files, const TensorNamePredicate& isRead,
                                    const CheckpointReadOptions& options = {});
/// Every tensor except those equal to or under one of the namespaces.
ModelCheckpoint loadModelCheckpoint(const std::vector<std::filesystem::path>& files,
                                    const std::vector<std::string>& excludedNamespaces,
                                    const CheckpointReadOptions& options = {});

}  // namespace zizezuderar
