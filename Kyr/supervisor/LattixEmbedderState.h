// Lattix's embedder and index state, read from the "embedder" object of
// its /health answer: which embedding model it runs, in which phase the
// model is, and whether the stored index was built in the current
// embedding space (needsRebuild). Plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kyr {

struct LattixEmbedderState {
  enum class Phase { idle, downloading, loading, ready, failed };
  enum class Index { matches, mismatch, unstamped };

  static std::string_view rawValue(Phase phase) noexcept;
  static std::string_view rawValue(Index index) noexcept;
  // Exact, case-sensitive; anything else gives nothing.
  static std::optional<Phase> phaseNamed(std::string_view rawValue) noexcept;
  static std::optional<Index> indexNamed(std::string_view rawValue) noexcept;

  std::optional<std::string> model = std::nullopt;
  std::optional<std::string> revision = std::nullopt;
  std::optional<std::string> vectorSpace = std::nullopt;
  Phase phase = Phase::idle;
  std::optional<double> progress = std::nullopt;
  std::optional<std::string> error = std::nullopt;
  std::optional<Index> index = std::nullopt;
  std::optional<std::string> indexedWith = std::nullopt;

  // True when the index was built with another embedder or is unstamped.
  bool needsRebuild() const noexcept;
  // The last "/"-separated piece of the model id; nothing for no or an
  // empty id.
  std::optional<std::string> modelName() const;

  // The state in a health answer's body; nothing when the body is not a
  // JSON object with an "embedder" object holding a known "phase". Members
  // of another type read as absent. Never fails.
  static std::optional<LattixEmbedderState> parse(std::string_view healthBody);

  friend bool operator==(const LattixEmbedderState&, const LattixEmbedderState&) = default;
};

}  // namespace kyr
