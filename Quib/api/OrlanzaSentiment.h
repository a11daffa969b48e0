// How the user's reply to the previous answer was judged: an overall
// polarity, the emotional tones and reaction types recognised, key phrases,
// a confidence, notes and an optional attentiveness assessment; and the
// weight that condenses it into one training label.
//
// The three label kinds travel as JSON strings. A string that names one of
// a kind's cases (exactly, case-sensitive) is that case; any other string
// is the kind's catch-all case holding the text, which is written back
// unchanged. Labels are therefore kept as their raw strings. Keys:
// "sentiment", "emotional_tones", "reaction_types", "key_phrases",
// "confidence", "notes" (all required) and "attentiveness" (optional); an
// attentiveness has "referenced_content", "reference_type" (optional; one
// of "direct_quote", "paraphrase", "implicit", "none"),
// "answered_posed_question" (optional) and "building". Plain values.
#pragma once

#include "Quib/core/RawStringCoding.h"
#include "platform/json/CodecFwd.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quib {

struct OrlanzaAttentiveness {
  enum class ReferenceType { directQuote, paraphrase, implicit, none };

  bool referencedContent = false;
  std::optional<ReferenceType> referenceType;
  std::optional<bool> answeredPosedQuestion;
  bool building = false;

  void encode(platform::json::Encoder& out) const;
  static OrlanzaAttentiveness decode(const platform::json::Decoder& in);
};

template <>
struct RawStrings<OrlanzaAttentiveness::ReferenceType> {
  static constexpr std::string_view typeName = "ReferenceType";
  static constexpr std::array<std::pair<OrlanzaAttentiveness::ReferenceType, std::string_view>, 4> values{{
      {OrlanzaAttentiveness::ReferenceType::directQuote, "direct_quote"},
      {OrlanzaAttentiveness::ReferenceType::paraphrase, "paraphrase"},
      {OrlanzaAttentiveness::ReferenceType::implicit, "implicit"},
      {OrlanzaAttentiveness::ReferenceType::none, "none"},
  }};
};

struct OrlanzaSentiment {
  std::string sentiment;
  std::vector<std::string> emotionalTones;
  std::vector<std::string> reactionTypes;
  std::vector<std::string> keyPhrases;
  double confidence = 0;
  std::string notes;
  std::optional<OrlanzaAttentiveness> attentiveness;

  // confidence x clamp((k x t x r + 1.5) / 3, 0, 1): k the polarity factor
  // (positive 1.0, negative -0.6, neutral 0, mixed 0.4, ambiguous 0.2,
  // anything else 0), t the mean tone intensity (0.5 for none; a tone
  // outside the named ones counts 0.5), r the mean reaction multiplier (1.0
  // for none; one outside the named ones counts 1.0).
  double calculateWeight() const;

  // The display label of a polarity, tone or reaction: a named case's name
  // with an upper-case first letter ("Positive", "Angry", "Agreement"), any
  // other text capitalised word by word ("very HAPPY" gives "Very Happy").
  static std::string polarityLabel(const std::string& raw);
  static std::string toneLabel(const std::string& raw);
  static std::string reactionLabel(const std::string& raw);

  void encode(platform::json::Encoder& out) const;
  static OrlanzaSentiment decode(const platform::json::Decoder& in);
};

}  // namespace quib

QUIB_RAW_STRING_CODING(quib::OrlanzaAttentiveness::ReferenceType)
