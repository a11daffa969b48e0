// Renaming a whole checkpoint and applying one to a module.
//
// `mapNames` renames every tensor and every key of the checkpoint's
// per-layer quantisation plan with one function (an absent result drops the
// name), keeps each tensor's metadata with it, shares the arrays (no data is
// copied) and refuses a renaming under which two source names land on one
// name. The receiver is never changed; on error nothing is returned.
//
// `applyCheckpoint` quantises the module's layers the checkpoint stores
// quantised (a "<path>.scales" tensor is present and the plan gives settings
// for the path), then installs the tensors with every verification on:
// every parameter supplied, no tensor left over, shapes equal. The checks run
// before any array is installed, so a refused update leaves the parameters
// as they were (layers already quantised stay quantised).
//
// Functions only; they run on the caller's thread. A module is not
// synchronised: one thread at a time may apply to it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "ZIZEZUderar/loading/CheckpointNameMapping.h"
#include "ZIZEZUderar/model/ModelCheckpoint.h"
#include "array/nn/Module.h"

namespace zizezuderar {

/// Two source names that a renaming sends to one name.
class CheckpointMappingError : public std::runtime_error {
 public:
  CheckpointMappingError(std::string first, std::string second, std::string destination);
  const std::string& first() const noexcept { return first_; }
  const std::string& second() const noexcept { return second_; }
  const std::string& destination() const noexcept { return destination_; }

 private:
  std::string first_;
  std::string second_;
  std::string destination_;
};

using CheckpointRenaming = std::function<std::optional<std::string>(const std::string&)>;

/// The tensor's own metadata when it has an entry, else the checkpoint's.
const std::map<std::string, std::string>& metadataForWeight(const ModelCheckpoint& checkpoint,
                                                            const std::string& name);

/// The renamed checkpoint; names are visited in ascending order, so a
/// collision names the smaller source first. Throws CheckpointMappingError.
ModelCheckpoint mapNames(const ModelCheckpoint& checkpoint, const CheckpointRenaming& rename);
ModelCheckpoint mapNames(const ModelCheckpoint& checkpoint, const CheckpointNameMapping& mapping);

/// Quantises what the checkpoint's plan and ".scales" tensors call for, then
/// installs the tensors with full verification. Throws nd::nn::UpdateError
/// (missing, left-over or mis-shaped tensors, each naming the dotted key)
/// and the array layer's quantisation errors.
void applyCheckpoint(const ModelCheckpoint& checkpoint, nd::nn::Module& module);

}  // namespace zizezuderar
