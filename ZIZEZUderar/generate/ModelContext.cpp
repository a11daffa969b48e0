#include "ZIZEZUderar/generate/ModelContext.h"

namespace zizezuderar {

std::set<TokenId> buildStopTokenIds(const ModelConfiguration& configuration, const Tokenizer& tokenizer) {
  std::set<TokenId> ids = configuration.eosTokenIds;
  if (auto eos = tokenizer.eosTokenId()) ids.insert(*eos);
  for (const std::string& token : configuration.extraEOSTokens) {
    if (auto id = tokenizer.convertTokenToId(token)) ids.insert(*id);
  }
  return ids;
}

}  // namespace zizezuderar
