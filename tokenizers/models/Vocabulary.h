// A token text <-> id table shared by the models.
#pragma once

#include "tokenizers/Fragment.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tokenizers::models {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

class Vocabulary {
 public:
  Vocabulary() = default;
  // Reads a {"token": id, ...} object.
  static Vocabulary fromObject(const nlohmann::json& object);

  void add(std::string token, TokenId id);
  std::optional<TokenId> find(std::string_view token) const {
    auto found = ids_.find(token);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> token(TokenId id) const;
  std::size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, TokenId, StringHash, std::equal_to<>> ids_;
  std::vector<std::optional<std::string>> tokens_;
};

}  // namespace tokenizers::models
