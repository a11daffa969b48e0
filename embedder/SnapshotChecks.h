// The file-system tests that decide whether a folder is a usable local copy
// (a snapshot) of a model repository. None of them touches the network and
// none fails: a missing, unreadable or odd file counts as absent. Symbolic
// links in a tested path are followed. The tests are not atomic: a folder that
// changes while it is tested may give either answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace embedder {

// The size of `path` when it is a regular file, links followed; else nothing.
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path) noexcept;

// Whether the folder holds weights: with a model.safetensors.index.json, every
// shard it names is a non-empty regular file (the index decides alone; a bad
// or empty index fails); without one, model.safetensors is non-empty, or some
// other "*.safetensors" entry of the folder is.
bool hasWeights(const std::filesystem::path& folder) noexcept;

// Whether a download restricted to `patterns` wants the tokenizer: an empty
// list does, and so does any pattern holding "tokenizer" (ignoring case) or
// matching the name "tokenizer.json".
bool wantsTokenizer(const std::vector<std::string>& patterns);

// config.json is a regular file, hasWeights passes and, when the patterns
// want a tokenizer, tokenizer.json or tokenizer_config.json is a regular file.
bool isMaterialized(const std::filesystem::path& folder, const std::vector<std::string>& patterns);

// Whether the snapshot can serve `revision`: any snapshot serves no revision
// and a branch or tag name; a commit hash, full (40 hexadecimal digits) or
// short (7 to 39), is served only by a snapshot whose recorded commit equals
// it, ignoring case, so a short hash never picks an arbitrary snapshot.
bool matchesRevision(const std::filesystem::path& folder, const std::optional<std::string>& revision);

// Whether `revision` looks like a shortened commit hash: 7 to 39
// hexadecimal digits.
bool isShortHash(const std::optional<std::string>& revision);
// Whether `revision` is a full commit hash: exactly 40 characters, each a
// hexadecimal digit (full-width forms included).
bool isCommit(const std::optional<std::string>& revision);

// The commit recorded by the hub client for the snapshot's config.json: the
// first non-empty line of .cache/huggingface/download/config.json.metadata,
// spaces and tabs trimmed; nothing when absent, unreadable or not UTF-8.
std::optional<std::string> snapshotCommit(const std::filesystem::path& folder);

// The entries in order, each kept as given when its standardised path (dot
// segments resolved, links not) was not seen before.
std::vector<std::filesystem::path> deduplicated(const std::vector<std::filesystem::path>& paths);

}  // namespace embedder
