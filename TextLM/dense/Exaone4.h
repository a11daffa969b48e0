// The EXAONE 4 architecture ("exaone4"): post-norm blocks, per-head query
// and key RMSNorms, and layers that are local or global by
// `sliding_window_pattern` (read cyclically, "L" marking a local layer).
// Local layers keep rotary embedding and, with `sliding_window`, a windowed
// mask and a rotating cache; global layers of a patterned model use no
// positional encoding. Without a pattern every layer is an ordinary global
// layer with rotary embedding. Threading and caches as in DenseModel.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TextLM/dense/DenseModel.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace textlm::dense {

struct Exaone4Configuration {
  std::int64_t hiddenSize = 0;
  std::int64_t hiddenLayers = 0;
  std::int64_t intermediateSize = 0;
  std::int64_t attentionHeads = 0;
  float rmsNormEps = 0;
  std::int64_t vocabularySize = 0;
  std::int64_t kvHeads = 0;
  std::int64_t maxPositionEmbeddings = 0;
  float ropeTheta = 0;
  std::int64_t headDim = 0;
  bool tieWordEmbeddings = false;
  std::optional<zizezuderar::LooseDictionary> ropeScaling;
  std::optional<std::int64_t> slidingWindow;
  std::optional<std::string> slidingWindowPattern;

  static Exaone4Configuration decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;
  /// Also refuses an empty pattern and a window below 1.
  void checkBuildable() const;
  /// Absent without a pattern; else whether layer i is local.
  std::optional<bool> isLocal(std::int64_t layer) const;
};

class Exaone4Model : public DenseModel {
 public:
  explicit Exaone4Model(const Exaone4Configuration& configuration);
  std::string typeName() const override { return "Exaone4Model"; }

 private:
  Exaone4Configuration configuration_;
};

}  // namespace textlm::dense
