#include "Quib/api/OrlanzaSentiment.h"

#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"
#include "platform/unicode/CaseMapping.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

namespace {

struct Named {
  std::string_view raw;
  double factor;
};

constexpr std::array<Named, 5> polarities{
    {{"positive", 1.0}, {"negative", -0.6}, {"neutral", 0.0}, {"mixed", 0.4}, {"ambiguous", 0.2}}};

constexpr std::array<Named, 24> tones{{
    {"angry", 1.0},    {"frustrated", 0.9},   {"satisfied", 0.8},  {"confused", 0.6},   {"indifferent", 0.3},
    {"excited", 0.95}, {"sarcastic", 0.65},   {"curious", 0.7},    {"awkward", 0.6},    {"anxious", 0.85},
    {"relieved", 0.5}, {"nostalgic", 0.75},   {"defensive", 0.85}, {"playful", 0.7},    {"disappointed", 0.8},
    {"hopeful", 0.75}, {"overwhelmed", 0.95}, {"amused", 0.7},     {"skeptical", 0.65}, {"embarrassed", 0.8},
    {"proud", 0.75},   {"lonely", 0.9},       {"grateful", 0.8},   {"receptive", 0.7},
}};

constexpr std::array<Named, 17> reactions{{
    {"agreement", 1.3},
    {"disagreement", 0.8},
    {"question", 1.2},
    {"clarification", 1.2},
    {"emotional", 1.1},
    {"neutral", 1.0},
    {"avoidance", 0.7},
    {"humor", 1.05},
    {"sarcasm", 0.75},
    {"deflection", 0.75},
    {"storytelling", 1.1},
    {"venting", 0.85},
    {"praising", 1.4},
    {"criticizing", 0.8},
    {"brainstorming", 1.3},
    {"reminscing", 1.05},
    {"testing", 1.0},
}};

template <std::size_t N>
const Named* find(const std::array<Named, N>& table, const std::string& raw) {
  auto found = std::find_if(table.begin(), table.end(), [&](const Named& named) { return named.raw == raw; });
  return found == table.end() ? nullptr : &*found;
}

template <std::size_t N>
double meanFactor(const std::array<Named, N>& table, const std::vector<std::string>& raws, double otherwise,
                  double empty) {
  if (raws.empty()) return empty;
  double sum = 0;
  for (const auto& raw : raws) {
    const auto* named = find(table, raw);
    sum += named ? named->factor : otherwise;
  }
  return sum / static_cast<double>(raws.size());
}

template <std::size_t N>
std::string label(const std::array<Named, N>& table, const std::string& raw) {
  if (find(table, raw)) {
    std::string name = raw;
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
  }
  return platform::unicode::capitalizedWords(raw);
}

}  // namespace

void OrlanzaAttentiveness::encode(Encoder& out) const {
  out.object()
      .field("referenced_content", referencedContent)
      .field("reference_type", referenceType)
      .field("answered_posed_question", answeredPosedQuestion)
      .field("building", building);
}

OrlanzaAttentiveness OrlanzaAttentiveness::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaAttentiveness attentiveness;
  attentiveness.referencedContent = object.required<bool>("referenced_content");
  attentiveness.referenceType = object.optional<ReferenceType>("reference_type");
  attentiveness.answeredPosedQuestion = object.optional<bool>("answered_posed_question");
  attentiveness.building = object.required<bool>("building");
  return attentiveness;
}

double OrlanzaSentiment::calculateWeight() const {
  const auto* polarity = find(polarities, sentiment);
  const double k = polarity ? polarity->factor : 0.0;
  const double t = meanFactor(tones, emotionalTones, 0.5, 0.5);
  const double r = meanFactor(reactions, reactionTypes, 1.0, 1.0);
  const double raw = (k * t * r + 1.5) / 3;
  return confidence * std::clamp(raw, 0.0, 1.0);
}

std::string OrlanzaSentiment::polarityLabel(const std::string& raw) { return label(polarities, raw); }
std::string OrlanzaSentiment::toneLabel(const std::string& raw) { return label(tones, raw); }
std::string OrlanzaSentiment::reactionLabel(const std::string& raw) { return label(reactions, raw); }

void OrlanzaSentiment::encode(Encoder& out) const {
  out.object()
      .field("sentiment", sentiment)
      .field("emotional_tones", emotionalTones)
      .field("reaction_types", reactionTypes)
      .field("key_phrases", keyPhrases)
      .field("confidence", confidence)
      .field("notes", notes)
      .field("attentiveness", attentiveness);
}

OrlanzaSentiment OrlanzaSentiment::decode(const Decoder& in) {
  auto object = in.object();
  OrlanzaSentiment record;
  record.sentiment = object.required<std::string>("sentiment");
  record.emotionalTones = object.required<std::vector<std::string>>("emotional_tones");
  record.reactionTypes = object.required<std::vector<std::string>>("reaction_types");
  record.keyPhrases = object.required<std::vector<std::string>>("key_phrases");
  record.confidence = object.required<double>("confidence");
  record.notes = object.required<std::string>("notes");
  record.attentiveness = object.optional<OrlanzaAttentiveness>("attentiveness");
  return record;
}

}  // namespace quib
