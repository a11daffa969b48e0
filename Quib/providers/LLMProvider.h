// The model providers the chat service can send a model call to, and the
// process settings that decide what each may do. Pure functions; safe from
// any thread.
#pragma once

#include "Kyr/trust/ProviderKeyStore.h"

#include <string_view>

namespace quib {

// The process environment as the providers read it: asked afresh on every
// call, so a changed setting takes effect at the next call.
using Environment = kyr::ProviderKeyStore::Environment;
using EnvironmentSource = kyr::ProviderKeyStore::EnvironmentSource;

enum class LLMProvider { mistral, tinker, local };

// "mistral", "tinker" or "local", as written into messages.
std::string_view name(LLMProvider provider) noexcept;

// The provider of turns that name none: QUIB_GLOBAL_LLM lower-cased (not
// trimmed) "tinker" or "local"; mistral for anything else, unset included.
LLMProvider serverDefault(const Environment& environment);

// Whether background utility generations may run on the device: the setting
// QUIB_LOCAL_UTILITY, lower-cased, is "1", "true" or "yes".
bool localUtilityEnabled(const Environment& environment);

}  // namespace quib
