// CheckpointComponent: a named part of a model (a language core, a vision
// tower) that a checkpoint may hold under any of several namespaces.
//
// `select` finds the one namespace the checkpoint uses, drops the tensors of
// the component's excluded namespaces (never tensors inside the found
// namespace) and moves the component's tensors under `destination`; with
// `standalone` a checkpoint holding none of the namespaces may be the
// component itself. `excluding` removes the component's tensors. Both return
// new checkpoints and leave the input as it was. A value; thread-safe.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ZIZEZUderar/model/ModelCheckpoint.h"

namespace zizezuderar {

/// A component found under no namespace, or under several. what() is the
/// message users see.
class CheckpointSelectionError : public std::runtime_error {
 public:
  enum class Kind { missingComponent, ambiguousComponent };
  static CheckpointSelectionError missingComponent(const std::string& name);
  static CheckpointSelectionError ambiguousComponent(const std::string& name, const std::vector<std::string>& namespaces);
  Kind kind() const noexcept { return kind_; }

 private:
  CheckpointSelectionError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

class CheckpointComponent {
 public:
  struct Source {
    enum class Kind { embedded, standalone };
    Kind kind = Kind::standalone;
    std::string namespaceName;  // embedded only
    bool operator==(const Source&) const = default;
  };
  struct Selection {
    ModelCheckpoint checkpoint;
    Source source;
  };

  CheckpointComponent(std::string name, std::vector<std::string> namespaces, std::string destination,
                      std::vector<std::string> excludedNamespaces)
      : name_(std::move(name)),
        namespaces_(std::move(namespaces)),
        destination_(std::move(destination)),
        excludedNamespaces_(std::move(excludedNamespaces)) {}

  const std::string& name() const noexcept { return name_; }
  const std::vector<std::string>& namespaces() const noexcept { return namespaces_; }
  const std::string& destination() const noexcept { return destination_; }
  const std::vector<std::string>& excludedNamespaces() const noexcept { return excludedNamespaces_; }

  /// Throws CheckpointSelectionError and CheckpointMappingError.
  Selection select(const ModelCheckpoint& checkpoint, bool standalone) const;
  /// Throws CheckpointMappingError only.
  ModelCheckpoint excluding(const ModelCheckpoint& checkpoint) const;

 private:
  std::string name_;
  std::vector<std::string> namespaces_;
  std::string destination_;
  std::vector<std::string> excludedNamespaces_;
};

}  // namespace zizezuderar
