#include "Kyr/supervisor/LattixEmbedderState.h"

#include <nlohmann/json.hpp>

namespace kyr {
namespace {

constexpr std::string_view kPhases[] = {"idle", "downloading", "loading", "ready", "failed"};
constexpr std::string_view kIndexes[] = {"matches", "mismatch", "unstamped"};

std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string_view LattixEmbedderState::rawValue(Phase phase) noexcept { return kPhases[static_cast<int>(phase)]; }
std::string_view LattixEmbedderState::rawValue(Index index) noexcept { return kIndexes[static_cast<int>(index)]; }

std::optional<LattixEmbedderState::Phase> LattixEmbedderState::phaseNamed(std::string_view rawValue) noexcept {
  for (int at = 0; at < 5; ++at) {
    if (kPhases[at] == rawValue) return static_cast<Phase>(at);
  }
  return std::nullopt;
}

std::optional<LattixEmbedderState::Index> LattixEmbedderState::indexNamed(std::string_view rawValue) noexcept {
  for (int at = 0; at < 3; ++at) {
    if (kIndexes[at] == rawValue) return static_cast<Index>(at);
  }
  return std::nullopt;
}

bool LattixEmbedderState::needsRebuild() const noexcept {
  return index == Index::mismatch || index == Index::unstamped;
}

std::optional<std::string> LattixEmbedderState::modelName() const {
  if (!model || model->empty()) return std::nullopt;
  std::string_view id = *model;
  while (id.ends_with('/')) id.remove_suffix(1);
  if (id.empty()) return model;
  std::size_t slash = id.rfind('/');
  return std::string(slash == std::string_view::npos ? id : id.substr(slash + 1));
}

std::optional<LattixEmbedderState> LattixEmbedderState::parse(std::string_view healthBody) {
  nlohmann::json body = nlohmann::json::parse(healthBody.begin(), healthBody.end(), nullptr, false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  auto embedder = body.find("embedder");
  if (embedder == body.end() || !embedder->is_object()) return std::nullopt;
  auto phaseText = stringMember(*embedder, "phase");
  auto phase = phaseText ? phaseNamed(*phaseText) : std::nullopt;
  if (!phase) return std::nullopt;
  LattixEmbedderState state;
  state.phase = *phase;
  state.model = stringMember(*embedder, "model");
  state.revision = stringMember(*embedder, "revision");
  state.vectorSpace = stringMember(*embedder, "vectorSpace");
  state.error = stringMember(*embedder, "error");
  state.indexedWith = stringMember(*embedder, "indexedWith");
  if (auto progress = embedder->find("progress"); progress != embedder->end()) {
    if (progress->is_number()) state.progress = progress->get<double>();
    if (progress->is_boolean()) state.progress = progress->get<bool>() ? 1.0 : 0.0;
  }
  if (auto indexText = stringMember(*embedder, "index")) state.index = indexNamed(*indexText);
  return state;
}

}  // namespace kyr
