// The final hidden states a quantised vocabulary projection needs when only
// the next token's logits matter: for one batch row of at least 97
// positions under an affine 4-, 6- or 8-bit quantised linear or embedding
// layer (exactly those classes), leading positions are dropped in steps of
// 64 as long as the projection's work partition count stays what it is for
// the whole sequence; the last position is always kept. Anything else comes
// back unchanged. Reads shapes and layer settings only; never fails.
#pragma once

#include "array/Array.h"
#include "array/nn/Module.h"

namespace zizezuderar::chat {

nd::Array quantizedVocabularyProjectionInput(const nd::Array& hiddenStates, const nd::nn::Module& projection);

}  // namespace zizezuderar::chat
