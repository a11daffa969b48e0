// Tiny embedding checkpoints for tests and benchmarks: a model folder as the
// loader reads it, with random weights made from a seed (two folders written
// alike hold the same weights) and a small WordPiece tokenizer.
//
// writeCheckpoint builds the architecture of `configuration` through the
// model-type registry, gives every parameter random values and writes
// "config.json" and "model.safetensors" (tensor names prefixed by
// `namePrefix`, as some checkpoints store them). writeWordPieceTokenizer
// writes "tokenizer.json" and "tokenizer_config.json" of a lower-casing
// WordPiece tokenizer: ids 0-3 are "[PAD]", "[UNK]", "[CLS]", "[SEP]", then
// `words` in order; encoding wraps a text in "[CLS]" … "[SEP]".
// serveRepository makes a loopback hub stand-in serve a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "embedding_models/EmbeddingModel.h"
#include "http/testing/StandInServer.h"

namespace embedding_models::testing {

/// A small BERT configuration: hidden 16, 2 heads, 2 layers, 32 positions.
nlohmann::json tinyBertConfiguration(int vocabularySize = 64);

/// Returns the tensors written, under their file names.
WeightMap writeCheckpoint(const std::filesystem::path& folder, const nlohmann::json& configuration,
                          std::uint64_t seed = 1, const std::string& namePrefix = "");

void writeWordPieceTokenizer(const std::filesystem::path& folder, const std::vector<std::string>& words);

/// A complete tiny BERT folder: tinyBertConfiguration sized for the
/// tokenizer of `words`, its checkpoint and tokenizer.
void writeTinyBertFolder(const std::filesystem::path& folder, const std::vector<std::string>& words,
                         std::uint64_t seed = 1);

/// Scripts the loopback hub to serve every file of `folder` as the
/// repository `id` at `commit` (revision "main" resolving to it).
void serveRepository(http::testing::StandInServer& hub, const std::string& id, const std::filesystem::path& folder,
                     const std::string& commit = "0123456789abcdef0123456789abcdef01234567");

}  // namespace embedding_models::testing
