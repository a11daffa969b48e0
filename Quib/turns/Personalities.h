// Stored assistant characters (Personality), their store, and the persona
// of one turn: a persona given inline with the request merged with the
// chosen personality (resolveChatPersona), turned into the persona section
// of the system prompt for hosted models (chatPersonaSection) or on-device
// models (localChatPersonaSection).
//
// PersonalityStore keeps the list in the state file "personalities",
// restored on first use (a missing or undecodable file gives the empty
// list), replaced whole by the administrator and saved at once; a first
// restore that races an update never replaces the newer list. One store
// serves the whole service; thread-safe. The builders are pure.
#pragma once

#include "Quib/core/QuibCache.h"
#include "Quib/api/ChatRequest.h"
#include "platform/json/CodecFwd.h"
#include "platform/plist/CodecFwd.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace quib {

// JSON and property-list keys "id", "name", "tagline", "system_fragment",
// "citation_emphasis" (all required), then "temperature", "top_p",
// "model_override" (left out when absent).
struct Personality {
  std::string id;
  std::string name;
  std::string tagline;
  std::string systemFragment;
  bool citationEmphasis = false;
  std::optional<float> temperature;
  std::optional<float> topP;
  std::optional<std::string> modelOverride;

  friend bool operator==(const Personality&, const Personality&) = default;

  // The built-in personalities, in force while no list was ever stored:
  // "quib", "scholar" and "muse".
  static const std::vector<Personality>& defaults();

  void encode(platform::json::Encoder& out) const;
  void encode(platform::plist::Encoder& out) const;
  static Personality decode(const platform::json::Decoder& in);
  static Personality decode(const platform::plist::Decoder& in);
};

class PersonalityStore {
 public:
  explicit PersonalityStore(std::shared_ptr<spdlog::logger> logger);

  // The stored list, in stored order; the defaults while nothing was ever
  // stored.
  std::vector<Personality> all();
  // The first personality with exactly this id; nothing for an absent or
  // empty id.
  std::optional<Personality> personality(const std::optional<std::string>& id);
  // Replaces the list (unchecked: the route checks ids) and saves it; a
  // failed save is logged and the list kept for this run.
  void update(std::vector<Personality> personalities);

 private:
  QuibCache<std::vector<Personality>> cache_;
};

struct ResolvedChatPersona {
  std::string name;
  std::string voice;
  bool citationEmphasis = false;

  friend bool operator==(const ResolvedChatPersona&, const ResolvedChatPersona&) = default;
};

// Name: the trimmed inline name, else the stored name, else "Quib". Voice:
// the trimmed inline voice (with the stored citation emphasis), else the
// stored fragment and emphasis, else the built-in voice without emphasis.
ResolvedChatPersona resolveChatPersona(const std::optional<ChatPersona>& inlinePersona,
                                       const std::optional<Personality>& stored);

// "Your name is <name>.", a blank line, the voice, a space, the instruction.
std::string chatPersonaSection(const ResolvedChatPersona& persona, const std::string& memoryInstruction);

// Who is who (the user's name, when known), the name clause unless the
// voice already names the persona, a blank line, the voice, a space, the
// instruction.
std::string localChatPersonaSection(const ResolvedChatPersona& persona, const std::optional<std::string>& userName,
                                    const std::string& memoryInstruction);

}  // namespace quib
