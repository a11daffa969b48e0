// ModelComponent: a named part of a model (its vision or audio tower) that a
// load may leave out; ComponentLoading: whether parts a model can build on
// their own are built with the model or when first needed.
//
// Values; equality, ordering and hashing use the name only.
#pragma once

#include <compare>
#include <functional>
#include <string>

namespace zizezuderar {

class ModelComponent {
 public:
  explicit ModelComponent(std::string name) : name_(std::move(name)) {}
  static ModelComponent vision() { return ModelComponent("vision"); }
  static ModelComponent audio() { return ModelComponent("audio"); }

  const std::string& name() const noexcept { return name_; }
  const std::string& description() const noexcept { return name_; }
  auto operator<=>(const ModelComponent&) const = default;

 private:
  std::string name_;
};

enum class ComponentLoading { onFirstUse, immediate };

}  // namespace zizezuderar

template <>
struct std::hash<zizezuderar::ModelComponent> {
  std::size_t operator()(const zizezuderar::ModelComponent& component) const noexcept {
    return std::hash<std::string>()(component.name());
  }
};
