#include "embedder/HubTokenizerLoader.h"

#include "embedder/HubDownloader.h"
#include "embedder/TokenizerAdapter.h"

namespace embedder {

std::shared_ptr<zizezuderar::Tokenizer> HubTokenizerLoader::load(const std::filesystem::path& folder) const {
  std::shared_ptr<const tokenizers::PretrainedTokenizer> tokenizer = tokenizers::PretrainedTokenizer::fromFolder(
      folder, {.strict = true, .hub = &HubDownloader::defaultHub()});
  return std::make_shared<TokenizerAdapter>(std::move(tokenizer));
}

}  // namespace embedder
