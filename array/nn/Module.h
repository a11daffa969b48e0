// Module: a node of a model's tree of layers.
//
// A module owns named slots, declared by its constructor in a fixed order:
// parameter slots (an array, possibly absent, such as a layer without bias),
// module slots (one child) and module-list slots (numbered children). The
// dotted path of a parameter through the slots' keys ("model.layers.3.
// self_attn.q_proj.weight") is its checkpoint key. Arrays a module keeps
// outside slots (precomputed frequencies, caches) are not parameters.
//
// Model classes declare typed slot members (ParameterSlot, ModuleSlot<T>,
// ModuleListSlot<T>) that read through to the module's storage, so replacing
// a child by path (as quantisation does) is seen by the class's own code.
//
// Modules are shared by reference (std::shared_ptr) and are not copied. A
// module tree is not synchronised: one thread at a time may use or change it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "array/Array.h"
#include "array/Quantization.h"
#include "array/nn/ParameterTree.h"

namespace nd::nn {

/// Which checks update(parameters, verify) makes.
struct VerifyOptions {
  bool noUnusedKeys = false;     // every key of the tree names a slot
  bool allModelKeysSet = false;  // every parameter of the module is given
  bool shapeMismatch = false;    // given arrays keep the parameter's shape

  static constexpr VerifyOptions none() { return {}; }
  static constexpr VerifyOptions all() { return {true, true, true}; }
};

/// A failed update of a module tree. what() names the dotted path.
class UpdateError : public std::runtime_error {
 public:
  enum class Kind { keyNotFound, unhandledKeys, mismatchedShape, mismatchedContainer, moduleNotFound };
  UpdateError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

class Module : public std::enable_shared_from_this<Module> {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  virtual ~Module() = default;

  /// The class name used in messages ("Linear", ...).
  virtual std::string typeName() const { return "Module"; }

  // --- slots --------------------------------------------------------------
  /// Declares a parameter slot; `value` may be absent.
  void declareParameter(const std::string& key, std::optional<Array> value);
  void declareModule(const std::string& key, std::shared_ptr<Module> module);
  void declareModuleList(const std::string& key, std::vector<std::shared_ptr<Module>> modules);

  bool hasParameter(const std::string& key) const;
  /// The parameter in slot `key`; absent when the slot holds none. Throws
  /// std::out_of_range for an undeclared key.
  const std::optional<Array>& parameter(const std::string& key) const;
  void setParameter(const std::string& key, std::optional<Array> value);
  std::shared_ptr<Module> module(const std::string& key) const;
  const std::vector<std::shared_ptr<Module>>& moduleList(const std::string& key) const;

  // --- the tree -----------------------------------------------------------
  /// Every present parameter, nested by slot keys.
  ParameterTree parameters() const;
  /// The parameters that are not frozen.
  ParameterTree trainableParameters() const;
  /// Every module of the tree with its dotted path, this module first ("").
  std::vector<std::pair<std::string, std::shared_ptr<Module>>> namedModules();
  /// Modules without child modules, with their paths.
  std::vector<std::pair<std::string, std::shared_ptr<Module>>> leafModules();
  /// The direct children, by slot key (list members as "key.i").
  std::vector<std::pair<std::string, std::shared_ptr<Module>>> children() const;

  /// Installs the arrays of `parameters` into the matching slots. With
  /// verification, throws UpdateError before anything changes:
  /// unhandledKeys for keys that name no slot, keyNotFound for parameters
  /// the tree lacks, mismatchedShape for arrays of another shape, and
  /// mismatchedContainer when the tree's nesting does not fit the slots.
  void update(const ParameterTree& parameters, VerifyOptions verify = VerifyOptions::none());
  /// Replaces the module at a dotted path ("layers.2.mlp"). Throws
  /// UpdateError(moduleNotFound) when no module slot has that path.
  void replaceModule(const std::string& path, std::shared_ptr<Module> module);

  // --- training state -----------------------------------------------------
  /// Freezes parameters (all, or those with the given slot keys) of this
  /// module and, when recursive, of every module below.
  void freeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt);
  /// Layers whose parameters cannot be trained (quantised ones) stay frozen.
  virtual void unfreeze(bool recursive = true, const std::optional<std::vector<std::string>>& keys = std::nullopt);
  bool isFrozen(const std::string& key) const { return frozen_.count(key) != 0; }
  /// Sets the training flag of the whole tree.
  void train(bool mode = true);
  bool training() const noexcept { return training_; }

  /// Every array the tree holds, parameters and others (for memory counts
  /// and evaluation). Subclasses with arrays outside slots add them.
  virtual std::vector<Array> innerState() const;

  /// Whether quantize() may replace this layer (Linear and Embedding).
  virtual bool isQuantizable() const { return false; }
  /// The quantised replacement of a quantisable layer; nullptr otherwise.
  virtual std::shared_ptr<Module> toQuantized(int groupSize, int bits, QuantizationMode mode) const;

 private:
  struct Slot {
    enum class Kind { parameter, module, moduleList } kind;
    std::optional<Array> array;
    std::shared_ptr<Module> module;
    std::vector<std::shared_ptr<Module>> modules;
  };
  const Slot& slot(const std::string& key) const;
  Slot& slot(const std::string& key);
  void collectParameters(ParameterTree::Dictionary& out, bool trainableOnly) const;
  void verifyUpdate(const ParameterTree& tree, VerifyOptions verify, const std::string& path) const;
  void applyUpdate(const ParameterTree& tree);
  void collectModules(const std::string& path, std::vector<std::pair<std::string, std::shared_ptr<Module>>>& out);

  std::vector<std::string> order_;
  std::map<std::string, Slot> slots_;
  std::set<std::string> frozen_;
  bool training_ = true;
};

/// A typed view of a parameter slot, declared as a member of a module class.
class ParameterSlot {
 public:
  ParameterSlot(Module* owner, std::string key, std::optional<Array> value) : owner_(owner), key_(std::move(key)) {
    owner_->declareParameter(key_, std::move(value));
  }
  /// The array; throws std::logic_error when the slot is empty.
  const Array& operator*() const;
  const Array* operator->() const { return &**this; }
  bool has_value() const { return owner_->parameter(key_).has_value(); }
  const std::optional<Array>& optional() const { return owner_->parameter(key_); }
  ParameterSlot& operator=(std::optional<Array> value) {
    owner_->setParameter(key_, std::move(value));
    return *this;
  }

 private:
  Module* owner_;
  std::string key_;
};

template <class T>
class ModuleSlot {
 public:
  ModuleSlot(Module* owner, std::string key, std::shared_ptr<T> module) : owner_(owner), key_(std::move(key)) {
    owner_->declareModule(key_, std::move(module));
  }
  /// The current child; throws std::logic_error when the slot is empty or
  /// holds a module that is not a T.
  std::shared_ptr<T> get() const {
    const std::shared_ptr<Module> child = owner_->module(key_);
    if (!child) throw std::logic_error("module slot " + key_ + " is empty");
    auto typed = std::dynamic_pointer_cast<T>(child);
    if (!typed) throw std::logic_error("module slot " + key_ + " holds a " + child->typeName());
    return typed;
  }
  /// False for a slot declared without a module (an optional child).
  bool has_value() const { return owner_->module(key_) != nullptr; }
  T& operator*() const { return *get(); }
  T* operator->() const { return get().get(); }

 private:
  Module* owner_;
  std::string key_;
};

template <class T>
class ModuleListSlot {
 public:
  ModuleListSlot(Module* owner, std::string key, std::vector<std::shared_ptr<T>> modules)
      : owner_(owner), key_(std::move(key)) {
    owner_->declareModuleList(key_, std::vector<std::shared_ptr<Module>>(modules.begin(), modules.end()));
  }
  std::size_t size() const { return owner_->moduleList(key_).size(); }
  std::shared_ptr<T> get(std::size_t i) const {
    auto typed = std::dynamic_pointer_cast<T>(owner_->moduleList(key_).at(i));
    if (!typed) throw std::logic_error("module list " + key_ + " holds a module of another type");
    return typed;
  }
  T& operator[](std::size_t i) const { return *get(i); }

 private:
  Module* owner_;
  std::string key_;
};

/// A quantisation chosen for one layer.
struct LayerQuantization {
  int groupSize = 64;
  int bits = 4;
  QuantizationMode mode = QuantizationMode::affine;
};

/// Replaces every layer that can be quantised (Linear, Embedding) and for
/// which `filter` gives settings by its quantised form, in place. Without a
/// filter every such layer is quantised with the given settings.
using QuantizationFilter = std::function<std::optional<LayerQuantization>(const std::string& path, const Module&)>;
void quantize(Module& model, int groupSize = 64, int bits = 4, QuantizationMode mode = QuantizationMode::affine,
              const QuantizationFilter& filter = nullptr);

}  // namespace nd::nn
