#include "embedder/boost/XGBoostTreeModel.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "embedding_models/BaseConfiguration.h"
#include "platform/json/Json.h"

namespace embedder {

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Unicode space separators beyond ASCII that may surround the text.
std::string_view trimSpaces(std::string_view text) {
  const auto leading = [](std::string_view t) -> std::size_t {
    if (!t.empty() && isSpaceOrTab(t.front())) return 1;
    if (t.starts_with("\xC2\xA0")) return 2;                                   // U+00A0
    if (t.starts_with("\xE3\x80\x80")) return 3;                               // U+3000
    if (t.size() >= 3 && t[0] == '\xE2' && t[1] == '\x80' &&                    // U+2000...U+200A, U+202F
        ((static_cast<unsigned char>(t[2]) >= 0x80 && static_cast<unsigned char>(t[2]) <= 0x8A) || t[2] == '\xAF'))
      return 3;
    if (t.starts_with("\xE2\x81\x9F")) return 3;                               // U+205F
    if (t.starts_with("\xE1\x9A\x80")) return 3;                               // U+1680
    return 0;
  };
  const auto trailing = [](std::string_view t) -> std::size_t {
    if (!t.empty() && isSpaceOrTab(t.back())) return 1;
    if (t.ends_with("\xC2\xA0")) return 2;
    for (const char* sequence : {"\xE3\x80\x80", "\xE2\x81\x9F", "\xE1\x9A\x80", "\xE2\x80\xAF"})
      if (t.ends_with(sequence)) return 3;
    if (t.size() >= 3 && t[t.size() - 3] == '\xE2' && t[t.size() - 2] == '\x80' &&
        static_cast<unsigned char>(t.back()) >= 0x80 && static_cast<unsigned char>(t.back()) <= 0x8A)
      return 3;
    return 0;
  };
  for (std::size_t n; (n = leading(text)) != 0;) text.remove_prefix(n);
  for (std::size_t n; (n = trailing(text)) != 0;) text.remove_suffix(n);
  return text;
}

// The whole text as one float literal of the C locale, else nothing.
std::optional<float> parseFloat(const std::string& text) {
  if (text.empty() || std::string(" \t\n\v\f\r").find(text.front()) != std::string::npos) return std::nullopt;
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  const float value = strtof_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

XGBoostTreeModel::Tree decodeTree(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<std::vector<std::int32_t>>("left_children"),
          object.required<std::vector<std::int32_t>>("right_children"),
          object.required<std::vector<std::int32_t>>("split_indices"),
          object.required<std::vector<float>>("split_conditions"),
          object.required<std::vector<float>>("base_weights")};
}

// Every node reachable from the root, walked once: children inside the tree,
// features non-negative, no node reached twice (which rules out cycles).
void checkTree(const XGBoostTreeModel::Tree& tree, std::size_t index) {
  const std::string name = "tree " + std::to_string(index);
  const std::size_t nodes = tree.leftChildren.size();
  if (nodes == 0) throw TreeModelError(name + " has no nodes");
  if (nodes > XGBoostTreeModel::maxNodesPerTree)
    throw TreeModelError(name + " has " + std::to_string(nodes) + " nodes, more than the limit of " +
                         std::to_string(XGBoostTreeModel::maxNodesPerTree));
  if (tree.rightChildren.size() != nodes || tree.splitIndices.size() != nodes || tree.splitConds.size() != nodes ||
      tree.baseWeights.size() != nodes)
    throw TreeModelError(name + ": its five node arrays differ in length");
  std::vector<bool> seen(nodes, false);
  std::vector<std::int32_t> pending{0};
  seen[0] = true;
  while (!pending.empty()) {
    const auto node = static_cast<std::size_t>(pending.back());
    pending.pop_back();
    if (tree.leftChildren[node] == -1) continue;
    const std::string where = name + " node " + std::to_string(node);
    if (tree.splitIndices[node] < 0) throw TreeModelError(where + " tests a negative feature index");
    for (const std::int32_t child : {tree.leftChildren[node], tree.rightChildren[node]}) {
      if (child < 0 || static_cast<std::size_t>(child) >= nodes)
        throw TreeModelError(where + " has child " + std::to_string(child) + " outside the tree");
      if (seen[static_cast<std::size_t>(child)])
        throw TreeModelError(where + " reaches node " + std::to_string(child) + " a second time");
      seen[static_cast<std::size_t>(child)] = true;
      pending.push_back(child);
    }
  }
}

}  // namespace

float XGBoostTreeModel::baseScoreLogit(std::string_view baseScore) {
  std::string_view text = trimSpaces(baseScore);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const float score = parseFloat(std::string(text)).value_or(0.5f);
  const double p = score;
  const double c = p < 0.9999999 ? std::max(p, 1e-7) : 0.9999999;
  return static_cast<float>(std::log(c / (1 - c)));
}

std::int64_t XGBoostTreeModel::featureCount(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (value > (INT64_MAX - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

XGBoostTreeModel XGBoostTreeModel::fromJson(std::string_view text) {
  const nlohmann::json document = platform::json::parse(text);
  const platform::json::Decoder root(document, {});
  const auto learner = root.object().member("learner").object();
  const auto parameters = learner.member("learner_model_param").object();
  const auto baseScore = parameters.required<std::string>("base_score");
  const auto numFeature = parameters.optional<std::string>("num_feature");
  const auto treesDecoder = learner.member("gradient_booster").object().member("model").object().member("trees").array();
  XGBoostTreeModel model;
  model.objective_ = learner.member("objective").object().required<std::string>("name");
  if (treesDecoder.size() > maxTrees)
    throw TreeModelError("the model has " + std::to_string(treesDecoder.size()) + " trees, more than the limit of " +
                         std::to_string(maxTrees));
  model.trees_.reserve(treesDecoder.size());
  for (std::size_t i = 0; i < treesDecoder.size(); ++i) {
    model.trees_.push_back(decodeTree(treesDecoder.at(i)));
    checkTree(model.trees_.back(), i);
  }
  model.baseScoreLogit_ = baseScoreLogit(baseScore);
  model.numFeatures_ = featureCount(numFeature.value_or(""));
  return model;
}

XGBoostTreeModel::XGBoostTreeModel(const std::filesystem::path& file)
    : XGBoostTreeModel(fromJson(embedding_models::readConfigurationFile(file))) {}

float XGBoostTreeModel::predict(const std::vector<float>& row) const noexcept {
  float margin = baseScoreLogit_;
  for (const Tree& tree : trees_) {
    std::size_t node = 0;
    while (tree.leftChildren[node] != -1) {
      const auto feature = static_cast<std::size_t>(tree.splitIndices[node]);
      const float value = feature < row.size() ? row[feature] : 0.0f;
      node = static_cast<std::size_t>(value < tree.splitConds[node] ? tree.leftChildren[node]
                                                                    : tree.rightChildren[node]);
    }
    // XGBoost keeps a leaf's value, learning rate applied, in its
    // split_conditions entry; base_weights holds the weight before the
    // learning rate and would overstate every leaf.
    margin += tree.splitConds[node];
  }
  return 1.0f / (std::exp(-margin) + 1.0f);
}

std::vector<float> XGBoostTreeModel::predictBatch(const std::vector<std::vector<float>>& rows) const {
  std::vector<float> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(predict(row));
  return out;
}

std::vector<float> BrevantBoost::predict(const std::vector<std::vector<float>>& features) {
  std::lock_guard guard(lock_);
  return model_.predictBatch(features);
}

}  // namespace embedder
