#include "array/nn/ParameterTree.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace nd::nn {
namespace {

void flattenInto(const ParameterTree& tree, const std::string& prefix,
                 std::vector<std::pair<std::string, Array>>& out) {
  const auto join = [&](const std::string& key) { return prefix.empty() ? key : prefix + "." + key; };
  if (tree.isArray()) {
    out.emplace_back(prefix, tree.array());
  } else if (tree.isDictionary()) {
    for (const auto& [key, child] : tree.dictionary()) flattenInto(child, join(key), out);
  } else {
    for (std::size_t i = 0; i < tree.list().size(); ++i) flattenInto(tree.list()[i], join(std::to_string(i)), out);
  }
}

std::optional<std::size_t> asIndex(const std::string& key) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (error != std::errc() || end != key.data() + key.size() || key.empty()) return std::nullopt;
  return value;
}

// Dictionaries whose keys are all indices become lists, at every level.
ParameterTree listify(ParameterTree tree) {
  if (!tree.isDictionary()) return tree;
  auto& dictionary = tree.dictionary();
  for (auto& [key, child] : dictionary) child = listify(std::move(child));
  if (dictionary.empty()) return tree;
  std::size_t highest = 0;
  for (const auto& [key, child] : dictionary) {
    const auto index = asIndex(key);
    if (!index) return tree;
    highest = std::max(highest, *index);
  }
  ParameterTree::List list(highest + 1);
  for (auto& [key, child] : dictionary) list[*asIndex(key)] = std::move(child);
  return ParameterTree(std::move(list));
}

}  // namespace

std::vector<std::pair<std::string, Array>> ParameterTree::flattened() const {
  std::vector<std::pair<std::string, Array>> out;
  flattenInto(*this, "", out);
  return out;
}

ParameterTree ParameterTree::unflattened(const std::vector<std::pair<std::string, Array>>& entries) {
  ParameterTree root;
  for (const auto& [key, array] : entries) {
    ParameterTree* node = &root;
    std::size_t start = 0;
    while (true) {
      const std::size_t dot = key.find('.', start);
      const std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (!node->isDictionary()) *node = ParameterTree();
      ParameterTree& child = node->dictionary()[part];
      if (dot == std::string::npos) {
        child = ParameterTree(array);
        break;
      }
      node = &child;
      start = dot + 1;
    }
  }
  return listify(std::move(root));
}

ParameterTree ParameterTree::unflattened(const std::map<std::string, Array>& entries) {
  return unflattened(std::vector<std::pair<std::string, Array>>(entries.begin(), entries.end()));
}

}  // namespace nd::nn
