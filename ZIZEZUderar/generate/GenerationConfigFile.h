// GenerationConfigFile: the values of a model folder's
// "generation_config.json": the model's own end-of-sequence ids, stop
// strings, suppressed tokens and sampling defaults.
//
// Decoding: "eos_token_id" and "suppress_tokens" take one integer or an
// array (anything else fails the whole decode); stop strings come from
// "stop_strings" and "stop", each an array of strings or one string, and a
// malformed value there adds nothing without failing; a sampling value of
// the wrong type fails the decode; null means absent; other keys are
// ignored. Encoding writes the ids, the stop strings (sorted, only when
// there are any, never as "stop") and the present sampling values.
// Failures are platform::json::DecodeError. A plain value.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ZIZEZUderar/cacheplan/GenerateParameters.h"
#include "ZIZEZUderar/config/LooseValues.h"
#include "ZIZEZUderar/model/LanguageModel.h"
#include "platform/json/CodecFwd.h"

namespace zizezuderar {

struct GenerationConfigFile {
  std::optional<IntOrIntArray> eosTokenIds;
  std::set<std::string> stopStrings;
  std::optional<IntOrIntArray> suppressTokens;
  std::optional<float> temperature;
  std::optional<float> topP;
  std::optional<std::int64_t> topK;
  std::optional<float> minP;
  std::optional<float> repetitionPenalty;

  static GenerationConfigFile decode(const platform::json::Decoder& in);
  void encode(platform::json::Encoder& out) const;

  /// The parameters with the file's sampling values (temperature, top-p,
  /// top-k, min-p, repetition penalty) wherever it has them.
  GenerateParameters applyingSamplingDefaults(GenerateParameters parameters) const;

  bool operator==(const GenerationConfigFile&) const = default;
};

/// Adds the file's suppressed tokens to the model's own set when it keeps
/// one, else to the process-wide registry; nothing without a file or ids.
void mergeGenerationConfigSuppressedTokens(const std::optional<GenerationConfigFile>& file,
                                           const std::shared_ptr<LanguageModel>& model);

}  // namespace zizezuderar
