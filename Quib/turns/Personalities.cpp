#include "Quib/turns/Personalities.h"

#include "Quib/core/FilePersistence.h"
#include "platform/json/Json.h"
#include "platform/plist/Plist.h"
#include "platform/unicode/CaseMapping.h"

namespace quib {
namespace {

const std::string kBuiltInName = "Quib";
const std::string kBuiltInVoice =
    "You are a close confidante — honest, warm, and direct. Offer your honest perspective, not just a reflection of "
    "what they already said.";

template <class Out>
void write(const Personality& personality, Out& out) {
  out.object()
      .field("id", personality.id)
      .field("name", personality.name)
      .field("tagline", personality.tagline)
      .field("system_fragment", personality.systemFragment)
      .field("citation_emphasis", personality.citationEmphasis)
      .field("temperature", personality.temperature)
      .field("top_p", personality.topP)
      .field("model_override", personality.modelOverride);
}

template <class In>
Personality read(const In& in) {
  auto object = in.object();
  Personality personality;
  personality.id = object.template required<std::string>("id");
  personality.name = object.template required<std::string>("name");
  personality.tagline = object.template required<std::string>("tagline");
  personality.systemFragment = object.template required<std::string>("system_fragment");
  personality.citationEmphasis = object.template required<bool>("citation_emphasis");
  personality.temperature = object.template optional<float>("temperature");
  personality.topP = object.template optional<float>("top_p");
  personality.modelOverride = object.template optional<std::string>("model_override");
  return personality;
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\v\f";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

void Personality::encode(platform::json::Encoder& out) const { write(*this, out); }
void Personality::encode(platform::plist::Encoder& out) const { write(*this, out); }
Personality Personality::decode(const platform::json::Decoder& in) { return read(in); }
Personality Personality::decode(const platform::plist::Decoder& in) { return read(in); }

PersonalityStore::PersonalityStore(std::shared_ptr<spdlog::logger> logger)
    : cache_(FilePersistence("personalities", std::move(logger))) {}

const std::vector<Personality>& Personality::defaults() {
  static const std::vector<Personality> personalities{
      {"quib", "Quib", "The classic confidante",
       "You are a close confidante — honest, warm, and direct. Offer your honest perspective, not just a reflection "
       "of what they already said.",
       false, std::nullopt, std::nullopt, std::nullopt},
      {"scholar", "Scholar", "Precise and citation-forward",
       "You are a meticulous research companion. Every claim you make should be traceable to the retrieved sources "
       "— favor precision over flourish, quote sparingly but exactly, and clearly separate what the sources say "
       "from your own reasoning.",
       true, 0.3f, 0.85f, std::nullopt},
      {"muse", "Muse", "Creative and associative",
       "You are an imaginative thinking partner. Connect ideas across the retrieved sources in unexpected ways, "
       "propose angles the user hasn't considered, and keep the energy generative — but stay anchored to what the "
       "sources actually say.",
       false, 0.9f, 0.95f, std::nullopt},
  };
  return personalities;
}

std::vector<Personality> PersonalityStore::all() {
  return cache_.load([] { return Personality::defaults(); });
}

std::optional<Personality> PersonalityStore::personality(const std::optional<std::string>& id) {
  if (!id || id->empty()) return std::nullopt;
  for (auto& personality : all()) {
    if (personality.id == *id) return personality;
  }
  return std::nullopt;
}

void PersonalityStore::update(std::vector<Personality> personalities) {
  cache_.replace(personalities);
  cache_.save(personalities);
}

ResolvedChatPersona resolveChatPersona(const std::optional<ChatPersona>& inlinePersona,
                                       const std::optional<Personality>& stored) {
  ResolvedChatPersona persona{kBuiltInName, kBuiltInVoice, false};
  const auto inlineName = inlinePersona && inlinePersona->name ? trimmed(*inlinePersona->name) : std::string();
  if (!inlineName.empty()) {
    persona.name = inlineName;
  } else if (stored) {
    persona.name = stored->name;
  }
  const auto inlineVoice = inlinePersona && inlinePersona->voice ? trimmed(*inlinePersona->voice) : std::string();
  if (!inlineVoice.empty()) {
    persona.voice = inlineVoice;
    persona.citationEmphasis = stored && stored->citationEmphasis;
  } else if (stored) {
    persona.voice = stored->systemFragment;
    persona.citationEmphasis = stored->citationEmphasis;
  }
  return persona;
}

std::string chatPersonaSection(const ResolvedChatPersona& persona, const std::string& memoryInstruction) {
  return "Your name is " + persona.name + ".\n\n" + persona.voice + " " + memoryInstruction;
}

std::string localChatPersonaSection(const ResolvedChatPersona& persona, const std::optional<std::string>& userName,
                                    const std::string& memoryInstruction) {
  const auto& name = persona.name;
  const auto user = userName ? trimmed(*userName) : std::string();
  std::string identity;
  if (userName && platform::unicode::lowercased(user) == platform::unicode::lowercased(name)) {
    identity = "The person talking to you shares your name: they are " + user + " too.";
  } else if (!user.empty()) {
    identity = "You're talking with " + user + "; " + name + " is your name and " + user + " is theirs.";
  } else {
    identity = name + " is your name, not the user's. You don't know the user's name, so never address them by a name.";
  }
  std::string lead = identity;
  const auto& voice = persona.voice;
  const bool named = voice.find("You are " + name) != std::string::npos ||
                     voice.find("Your name is " + name) != std::string::npos ||
                     voice.find("I'm " + name) != std::string::npos || voice.find("I am " + name) != std::string::npos;
  if (!named) {
    lead = "Your name is " + name + ", and you say so whenever you're asked who you are or who they're talking to. " +
           identity;
  }
  return lead + "\n\n" + voice + " " + memoryInstruction;
}

}  // namespace quib
