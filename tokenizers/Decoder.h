// Decoders: turn the texts of a sequence of tokens back into readable text
// (byte-level spelling, metaspace, subword prefixes, byte tokens).
// Immutable; thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace tokenizers {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // One step of the decoding chain: token texts in, token texts out. The
  // decoded text is the concatenation of the last step's texts.
  virtual std::vector<std::string> decodeChain(std::vector<std::string> tokens) const = 0;
};

// Builds the decoder a tokenizer.json "decoder" object describes: ByteLevel,
// Metaspace, WordPiece, ByteFallback, Fuse, Strip, Replace, BPEDecoder, CTC or
// Sequence. Throws TokenizerError for other types and malformed members.
std::unique_ptr<Decoder> makeDecoder(const nlohmann::json& description);

}  // namespace tokenizers
