#include "Lattix/providers/embedding/EmbeddingProviding.h"

namespace lattix {

std::string_view rawValue(EmbeddingRole role) noexcept { return role == EmbeddingRole::query ? "query" : "document"; }

}  // namespace lattix
