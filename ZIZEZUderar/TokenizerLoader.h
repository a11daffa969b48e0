// How model loading obtains a tokenizer for a folder of model files. Loading
// reads files and may take a while: call it off latency-sensitive threads.
#pragma once

#include "ZIZEZUderar/Tokenizer.h"

#include <filesystem>
#include <memory>

namespace zizezuderar {

class TokenizerLoader {
 public:
  virtual ~TokenizerLoader() = default;
  // The tokenizer of the folder's tokenizer files; throws the
  // implementation's error when they cannot be loaded.
  virtual std::shared_ptr<Tokenizer> load(const std::filesystem::path& folder) const = 0;
};

}  // namespace zizezuderar
