#include "ZIZEZUderar/testing/ScriptedDrafter.h"

#include "array/Ops.h"

namespace zizezuderar::testing {

ScriptedDrafter::ScriptedDrafter(std::int64_t vocabularySize, std::int64_t promptLength, std::vector<TokenId> script,
                                 TokenId filler)
    : vocabularySize_(vocabularySize), promptLength_(promptLength), script_(std::move(script)), filler_(filler) {}

void ScriptedDrafter::validateCompatibility(const LanguageModel&) const {
  if (refuse) throw MTPDrafterCompatibilityError("ScriptedDrafter", "hidden size 1", *refuse);
}

nd::Array ScriptedDrafter::draftBlock(LanguageModel&, const nd::Array&, const nd::Array& lastHidden,
                                      const MTPSharedKV&, const std::optional<nd::Array>&, std::int64_t,
                                      std::int64_t blockSize, LogitSampler&) {
  const auto round = calls.size();
  calls.push_back(blockSize);
  // The hidden state of the position that produced the last token is that
  // position; the target predicts script[position + 1 - promptLength] there.
  const auto position = static_cast<std::int64_t>(lastHidden.reshape({-1}).item<float>());
  const std::int64_t right = round < agreements.size() ? agreements[round] : blockSize;
  std::vector<std::int32_t> proposals;
  for (std::int64_t j = 0; j < blockSize - 1; ++j) {
    const std::int64_t index = position + 2 + j - promptLength_;
    TokenId token = index >= 0 && index < static_cast<std::int64_t>(script_.size())
                        ? script_[static_cast<std::size_t>(index)]
                        : filler_;
    if (j >= right) token = (token + 1) % vocabularySize_;
    proposals.push_back(static_cast<std::int32_t>(token));
  }
  return nd::fromVector(proposals, {1, static_cast<std::int64_t>(proposals.size())});
}

}  // namespace zizezuderar::testing
