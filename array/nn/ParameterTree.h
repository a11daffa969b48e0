// A nested tree of arrays: the parameters of a module tree, keyed as the
// modules nest. Leaves are arrays; inner nodes are dictionaries (named
// children) or lists (numbered children, such as a stack of layers).
// Flattening joins the keys with "." ("layers.0.mlp.weight"), which are the
// checkpoint keys; unflattening turns numeric keys back into lists.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "array/Array.h"

namespace nd::nn {

class ParameterTree {
 public:
  using Dictionary = std::map<std::string, ParameterTree>;
  using List = std::vector<ParameterTree>;

  ParameterTree() : value_(Dictionary{}) {}
  ParameterTree(Array array) : value_(std::move(array)) {}
  ParameterTree(Dictionary dictionary) : value_(std::move(dictionary)) {}
  ParameterTree(List list) : value_(std::move(list)) {}

  bool isArray() const noexcept { return std::holds_alternative<Array>(value_); }
  bool isDictionary() const noexcept { return std::holds_alternative<Dictionary>(value_); }
  bool isList() const noexcept { return std::holds_alternative<List>(value_); }
  const Array& array() const { return std::get<Array>(value_); }
  const Dictionary& dictionary() const { return std::get<Dictionary>(value_); }
  Dictionary& dictionary() { return std::get<Dictionary>(value_); }
  const List& list() const { return std::get<List>(value_); }
  List& list() { return std::get<List>(value_); }

  /// Every leaf under its dotted key, in key order (lists by index).
  std::vector<std::pair<std::string, Array>> flattened() const;
  /// The tree of dotted keys; a level whose keys are all decimal integers
  /// becomes a list (missing indices become empty dictionaries).
  static ParameterTree unflattened(const std::vector<std::pair<std::string, Array>>& entries);
  static ParameterTree unflattened(const std::map<std::string, Array>& entries);

 private:
  std::variant<Array, Dictionary, List> value_;
};

}  // namespace nd::nn
