#include "ZIZEZUderar/toolcalls/ToolCallPolicy.h"

#include <functional>

namespace zizezuderar {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<std::pair<Enum, std::string_view>, N>& names,
                                 std::string_view text) {
  for (const auto& [value, name] : names) {
    if (name == text) return value;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
std::string_view toRawValue(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
  for (const auto& [candidate, name] : names) {
    if (candidate == value) return name;
  }
  return "";
}

constexpr std::array<std::pair<ToolCallRecoveryPolicy, std::string_view>, 3> recoveryNames{{
    {ToolCallRecoveryPolicy::disabled, "disabled"},
    {ToolCallRecoveryPolicy::conservative, "conservative"},
    {ToolCallRecoveryPolicy::permissive, "permissive"},
}};
constexpr std::array<std::pair<ToolCallValidationPolicy, std::string_view>, 2> validationNames{{
    {ToolCallValidationPolicy::strict, "strict"},
    {ToolCallValidationPolicy::permissive, "permissive"},
}};
constexpr std::array<std::pair<ToolCallRecoveryEvent::Dialect, std::string_view>, 5> dialectNames{{
    {ToolCallRecoveryEvent::Dialect::toolCallFrame, "tool_call_frame"},
    {ToolCallRecoveryEvent::Dialect::gemma4, "gemma4"},
    {ToolCallRecoveryEvent::Dialect::qwenFunction, "qwen_function"},
    {ToolCallRecoveryEvent::Dialect::mistral, "mistral"},
    {ToolCallRecoveryEvent::Dialect::declaredArgs, "declared_args"},
}};
constexpr std::array<std::pair<ToolCallRecoveryEvent::Repair, std::string_view>, 2> repairNames{{
    {ToolCallRecoveryEvent::Repair::alternateDialect, "alternate_dialect"},
    {ToolCallRecoveryEvent::Repair::missingOuterClose, "missing_outer_close"},
}};

void mix(std::size_t& seed, std::size_t value) { seed = (seed ^ value) * 1099511628211ULL; }
std::size_t hashText(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

std::string_view rawValue(ToolCallRecoveryPolicy policy) noexcept { return toRawValue(recoveryNames, policy); }
std::optional<ToolCallRecoveryPolicy> toolCallRecoveryPolicy(std::string_view text) noexcept {
  return fromRawValue(recoveryNames, text);
}
std::string_view rawValue(ToolCallValidationPolicy policy) noexcept { return toRawValue(validationNames, policy); }
std::optional<ToolCallValidationPolicy> toolCallValidationPolicy(std::string_view text) noexcept {
  return fromRawValue(validationNames, text);
}

std::size_t ToolCallPolicy::hash() const noexcept {
  std::size_t seed = 14695981039346656037ULL;
  mix(seed, hashText(rawValue(recovery)));
  mix(seed, hashText(rawValue(validation)));
  return seed;
}

std::string_view ToolCallRecoveryEvent::rawValue(Dialect dialect) noexcept { return toRawValue(dialectNames, dialect); }
std::optional<ToolCallRecoveryEvent::Dialect> ToolCallRecoveryEvent::dialectFromRawValue(std::string_view text) noexcept {
  return fromRawValue(dialectNames, text);
}
std::string_view ToolCallRecoveryEvent::rawValue(Repair repair) noexcept { return toRawValue(repairNames, repair); }
std::optional<ToolCallRecoveryEvent::Repair> ToolCallRecoveryEvent::repairFromRawValue(std::string_view text) noexcept {
  return fromRawValue(repairNames, text);
}

std::size_t ToolCallRecoveryEvent::hash() const noexcept {
  std::size_t seed = 14695981039346656037ULL;
  mix(seed, hashText(toolName));
  mix(seed, callID ? 1 : 0);
  if (callID) mix(seed, hashText(*callID));
  mix(seed, hashText(zizezuderar::rawValue(selectedFormat)));
  mix(seed, hashText(rawValue(dialect)));
  mix(seed, hashText(rawValue(repair)));
  mix(seed, wasIncompleteAtEOS ? 1 : 0);
  return seed;
}

}  // namespace zizezuderar
