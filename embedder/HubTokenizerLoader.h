// Loads a model folder's tokenizer with the tokenizer library, strictly (an
// unknown tokenizer class is an error, not a generic fallback), handing the
// library the process-wide hub client (HubDownloader::defaultHub(); nothing is
// downloaded, the folder is read as it is), and hands the tokenizer out as the
// language-model layer's Tokenizer. Stateless: nothing is cached,
// every load reads the folder again; usable from any thread.
#pragma once

#include "ZIZEZUderar/TokenizerLoader.h"

namespace embedder {

class HubTokenizerLoader final : public zizezuderar::TokenizerLoader {
 public:
  // A new TokenizerAdapter over the folder's tokenizer. Passes on the
  // library's tokenizers::TokenizerError unchanged and logs nothing.
  std::shared_ptr<zizezuderar::Tokenizer> load(const std::filesystem::path& folder) const override;
};

}  // namespace embedder
