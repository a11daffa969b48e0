#include "array/nn/Module.h"

#include <algorithm>

namespace nd::nn {
namespace {

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

std::string shapeText(const Shape& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

}  // namespace

void Module::declareParameter(const std::string& key, std::optional<Array> value) {
  if (!slots_.emplace(key, Slot{Slot::Kind::parameter, std::move(value), nullptr, {}}).second)
    throw std::logic_error("slot " + key + " declared twice");
  order_.push_back(key);
}

void Module::declareModule(const std::string& key, std::shared_ptr<Module> module) {
  if (!slots_.emplace(key, Slot{Slot::Kind::module, std::nullopt, std::move(module), {}}).second)
    throw std::logic_error("slot " + key + " declared twice");
  order_.push_back(key);
}

void Module::declareModuleList(const std::string& key, std::vector<std::shared_ptr<Module>> modules) {
  if (!slots_.emplace(key, Slot{Slot::Kind::moduleList, std::nullopt, nullptr, std::move(modules)}).second)
    throw std::logic_error("slot " + key + " declared twice");
  order_.push_back(key);
}

const Module::Slot& Module::slot(const std::string& key) const {
  const auto found = slots_.find(key);
  if (found == slots_.end()) throw std::out_of_range(typeName() + " has no slot " + key);
  return found->second;
}

Module::Slot& Module::slot(const std::string& key) {
  return const_cast<Slot&>(static_cast<const Module*>(this)->slot(key));
}

bool Module::hasParameter(const std::string& key) const {
  const auto found = slots_.find(key);
  return found != slots_.end() && found->second.kind == Slot::Kind::parameter && found->second.array.has_value();
}

const std::optional<Array>& Module::parameter(const std::string& key) const {
  const Slot& s = slot(key);
  if (s.kind != Slot::Kind::parameter) throw std::out_of_range(typeName() + "." + key + " is not a parameter slot");
  return s.array;
}

void Module::setParameter(const std::string& key, std::optional<Array> value) {
  Slot& s = slot(key);
  if (s.kind != Slot::Kind::parameter) throw std::out_of_range(typeName() + "." + key + " is not a parameter slot");
  s.array = std::move(value);
}

std::shared_ptr<Module> Module::module(const std::string& key) const {
  const Slot& s = slot(key);
  if (s.kind != Slot::Kind::module) throw std::out_of_range(typeName() + "." + key + " is not a module slot");
  return s.module;
}

const std::vector<std::shared_ptr<Module>>& Module::moduleList(const std::string& key) const {
  const Slot& s = slot(key);
  if (s.kind != Slot::Kind::moduleList) throw std::out_of_range(typeName() + "." + key + " is not a module list");
  return s.modules;
}

void Module::collectParameters(ParameterTree::Dictionary& out, bool trainableOnly) const {
  for (const auto& key : order_) {
    const Slot& s = slots_.at(key);
    switch (s.kind) {
      case Slot::Kind::parameter:
        if (s.array && !(trainableOnly && isFrozen(key))) out.emplace(key, ParameterTree(*s.array));
        break;
      case Slot::Kind::module: {
        if (!s.module) break;
        ParameterTree::Dictionary child;
        s.module->collectParameters(child, trainableOnly);
        if (!child.empty()) out.emplace(key, ParameterTree(std::move(child)));
        break;
      }
      case Slot::Kind::moduleList: {
        ParameterTree::List list;
        bool any = false;
        for (const auto& m : s.modules) {
          ParameterTree::Dictionary child;
          if (m) m->collectParameters(child, trainableOnly);
          any = any || !child.empty();
          list.emplace_back(std::move(child));
        }
        if (any) out.emplace(key, ParameterTree(std::move(list)));
        break;
      }
    }
  }
}

ParameterTree Module::parameters() const {
  ParameterTree::Dictionary out;
  collectParameters(out, false);
  return ParameterTree(std::move(out));
}

ParameterTree Module::trainableParameters() const {
  ParameterTree::Dictionary out;
  collectParameters(out, true);
  return ParameterTree(std::move(out));
}

void Module::collectModules(const std::string& path,
                            std::vector<std::pair<std::string, std::shared_ptr<Module>>>& out) {
  // A module not held by a shared_ptr (a model on the stack) is listed
  // through a non-owning pointer.
  std::shared_ptr<Module> self = weak_from_this().lock();
  out.emplace_back(path, self ? self : std::shared_ptr<Module>(std::shared_ptr<Module>(), this));
  for (const auto& key : order_) {
    Slot& s = slots_.at(key);
    if (s.kind == Slot::Kind::module && s.module) s.module->collectModules(join(path, key), out);
    if (s.kind == Slot::Kind::moduleList)
      for (std::size_t i = 0; i < s.modules.size(); ++i)
        if (s.modules[i]) s.modules[i]->collectModules(join(path, key + "." + std::to_string(i)), out);
  }
}

std::vector<std::pair<std::string, std::shared_ptr<Module>>> Module::namedModules() {
  std::vector<std::pair<std::string, std::shared_ptr<Module>>> out;
  collectModules("", out);
  return out;
}

std::vector<std::pair<std::string, std::shared_ptr<Module>>> Module::leafModules() {
  auto all = namedModules();
  std::erase_if(all, [](const auto& entry) { return !entry.second->children().empty(); });
  return all;
}

std::vector<std::pair<std::string, std::shared_ptr<Module>>> Module::children() const {
  std::vector<std::pair<std::string, std::shared_ptr<Module>>> out;
  for (const auto& key : order_) {
    const Slot& s = slots_.at(key);
    if (s.kind == Slot::Kind::module && s.module) out.emplace_back(key, s.module);
    if (s.kind == Slot::Kind::moduleList)
      for (std::size_t i = 0; i < s.modules.size(); ++i)
        if (s.modules[i]) out.emplace_back(key + "." + std::to_string(i), s.modules[i]);
  }
  return out;
}

void Module::verifyUpdate(const ParameterTree& tree, VerifyOptions verify, const std::string& path) const {
  if (!tree.isDictionary())
    throw UpdateError(UpdateError::Kind::mismatchedContainer,
                      "Unable to set " + (path.empty() ? std::string("the root") : path) + " on " + typeName() +
                          ": expected a dictionary of parameters");
  const auto& given = tree.dictionary();
  if (verify.noUnusedKeys) {
    std::vector<std::string> unused;
    for (const auto& [key, value] : given)
      if (!slots_.count(key)) unused.push_back(join(path, key));
    if (!unused.empty()) {
      std::string list;
      for (const auto& key : unused) list += (list.empty() ? "" : ", ") + key;
      throw UpdateError(UpdateError::Kind::unhandledKeys,
                        "Unhandled keys [" + list + "] in " + typeName() + (path.empty() ? "" : " at " + path));
    }
  }
  for (const auto& key : order_) {
    const Slot& s = slots_.at(key);
    const auto found = given.find(key);
    const std::string keyPath = join(path, key);
    switch (s.kind) {
      case Slot::Kind::parameter:
        if (found == given.end()) {
          if (verify.allModelKeysSet && s.array)
            throw UpdateError(UpdateError::Kind::keyNotFound, "Key " + keyPath + " not found in " + typeName());
          break;
        }
        if (!found->second.isArray())
          throw UpdateError(UpdateError::Kind::mismatchedContainer,
                            "Unable to set " + keyPath + " on " + typeName() + ": expected an array");
        if (verify.shapeMismatch && s.array && s.array->shape() != found->second.array().shape())
          throw UpdateError(UpdateError::Kind::mismatchedShape, "Mismatched parameter " + keyPath + " shape. Actual " +
                                                                    shapeText(found->second.array().shape()) +
                                                                    ", expected " + shapeText(s.array->shape()));
        break;
      case Slot::Kind::module:
        if (s.module)
          s.module->verifyUpdate(found == given.end() ? ParameterTree() : found->second, verify, keyPath);
        else if (found != given.end())
          throw UpdateError(UpdateError::Kind::mismatchedContainer,
                            "Unable to set " + keyPath + " on " + typeName() + ": the slot holds no module");
        break;
      case Slot::Kind::moduleList: {
        if (found != given.end() && !found->second.isList())
          throw UpdateError(UpdateError::Kind::mismatchedContainer,
                            "Unable to set " + keyPath + " on " + typeName() + ": expected a list");
        const std::size_t count = found == given.end() ? 0 : found->second.list().size();
        if (count > s.modules.size() && verify.noUnusedKeys)
          throw UpdateError(UpdateError::Kind::unhandledKeys,
                            "Unhandled keys [" + join(keyPath, std::to_string(s.modules.size())) + "] in " +
                                typeName() + (path.empty() ? "" : " at " + path));
        for (std::size_t i = 0; i < s.modules.size(); ++i)
          s.modules[i]->verifyUpdate(i < count ? found->second.list()[i] : ParameterTree(), verify,
                                     join(keyPath, std::to_string(i)));
        break;
      }
    }
  }
}

void Module::applyUpdate(const ParameterTree& tree) {
  for (const auto& [key, value] : tree.dictionary()) {
    const auto found = slots_.find(key);
    if (found == slots_.end()) continue;
    Slot& s = found->second;
    switch (s.kind) {
      case Slot::Kind::parameter: s.array = value.array(); break;
      case Slot::Kind::module: s.module->applyUpdate(value); break;
      case Slot::Kind::moduleList:
        for (std::size_t i = 0; i < std::min(s.modules.size(), value.list().size()); ++i)
          s.modules[i]->applyUpdate(value.list()[i]);
        break;
    }
  }
}

void Module::update(const ParameterTree& parameters, VerifyOptions verify) {
  // Every container check runs first, so a refused update changes nothing.
  verifyUpdate(parameters, verify, "");
  applyUpdate(parameters);
}

void Module::replaceModule(const std::string& path, std::shared_ptr<Module> module) {
  const std::size_t dot = path.find('.');
  const std::string key = path.substr(0, dot);
  const auto found = slots_.find(key);
  const auto notFound = [&] {
    return UpdateError(UpdateError::Kind::moduleNotFound, "No module at path " + path + " in " + typeName());
  };
  if (found == slots_.end()) throw notFound();
  Slot& s = found->second;
  if (s.kind == Slot::Kind::module) {
    if (dot == std::string::npos) {
      s.module = std::move(module);
      return;
    }
    if (!s.module) throw notFound();
    s.module->replaceModule(path.substr(dot + 1), std::move(module));
    return;
  }
  if (s.kind == Slot::Kind::moduleList && dot != std::string::npos) {
    const std::string rest = path.substr(dot + 1);
    const std::size_t next = rest.find('.');
    std::size_t index = 0;
    try {
      index = std::stoul(rest.substr(0, next));
    } catch (const std::exception&) {
      throw notFound();
    }
    if (index >= s.modules.size()) throw notFound();
    if (next == std::string::npos)
      s.modules[index] = std::move(module);
    else
      s.modules[index]->replaceModule(rest.substr(next + 1), std::move(module));
    return;
  }
  throw notFound();
}

void Module::freeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  for (const auto& [key, s] : slots_)
    if (s.kind == Slot::Kind::parameter && (!keys || std::count(keys->begin(), keys->end(), key))) frozen_.insert(key);
  if (recursive)
    for (auto& [path, child] : children()) child->freeze(true, keys);
}

void Module::unfreeze(bool recursive, const std::optional<std::vector<std::string>>& keys) {
  for (const auto& [key, s] : slots_)
    if (s.kind == Slot::Kind::parameter && (!keys || std::count(keys->begin(), keys->end(), key))) frozen_.erase(key);
  if (recursive)
    for (auto& [path, child] : children()) child->unfreeze(true, keys);
}

void Module::train(bool mode) {
  training_ = mode;
  for (auto& [path, child] : children()) child->train(mode);
}

std::vector<Array> Module::innerState() const {
  std::vector<Array> out;
  for (auto& [key, array] : parameters().flattened()) out.push_back(array);
  return out;
}

std::shared_ptr<Module> Module::toQuantized(int, int, QuantizationMode) const { return nullptr; }

const Array& ParameterSlot::operator*() const {
  const auto& value = owner_->parameter(key_);
  if (!value) throw std::logic_error("parameter " + key_ + " is empty");
  return *value;
}

void quantize(Module& model, int groupSize, int bits, QuantizationMode mode, const QuantizationFilter& filter) {
  // Collect first: replacing while walking would change the walk.
  std::vector<std::pair<std::string, std::shared_ptr<Module>>> replacements;
  for (const auto& [path, module] : model.namedModules()) {
    if (path.empty() || !module->isQuantizable()) continue;
    const std::optional<LayerQuantization> choice =
        filter ? filter(path, *module) : std::optional<LayerQuantization>(LayerQuantization{groupSize, bits, mode});
    if (!choice) continue;
    if (auto quantized = module->toQuantized(choice->groupSize, choice->bits, choice->mode))
      replacements.emplace_back(path, std::move(quantized));
  }
  for (auto& [path, quantized] : replacements) model.replaceModule(path, std::move(quantized));
}

}  // namespace nd::nn
