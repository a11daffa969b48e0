// The temporary files that atomic replacement leaves behind when its writer
// dies between creating one and renaming it over the target. The stack
// home's private-file writer names them ".<name>.<pid>.<n>.tmp" beside
// their target (<pid> the writer's process id, <n> a random number); the
// store sweeps them from its data directory at start.
//
// Only names of exactly that shape are ever touched: state files, folders
// and symbolic links never are, and neither is a document whose own id has
// that shape (its file has a "-parts" partner beside it).
// Stateless; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace lattix {

// The writer's process id when `fileName` is such a temporary name.
std::optional<long> temporaryFileWriter(std::string_view fileName);

// Deletes every regular file under `root` (its folders included) with a
// temporary name that is abandoned: its writer process no longer runs, or
// it was last changed longer ago than `olderThan` (no save takes that long,
// and the process id may have been reused). Returns how many were deleted.
// A folder that cannot be read, or a file that cannot be deleted, is
// skipped. Never throws.
std::size_t removeAbandonedTemporaries(const std::filesystem::path& root, std::chrono::seconds olderThan) noexcept;

}  // namespace lattix
