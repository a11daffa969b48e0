// How strictly the tool calls a model writes are accepted, and the record of
// a call that recovery saved. A policy travels with the generation parameters
// into the token stream decoder and its tool-call processor: the processor
// keeps the validation half and gives the recovery half to its recovery of
// calls written in another dialect.
//
// Enumerations are built from their raw values by exact, case-sensitive match.
// Plain values, freely copied between threads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ZIZEZUderar/toolcalls/ToolCallFormat.h"

namespace zizezuderar {

enum class ToolCallRecoveryPolicy { disabled, conservative, permissive };
inline constexpr std::array<ToolCallRecoveryPolicy, 3> allToolCallRecoveryPolicies{
    ToolCallRecoveryPolicy::disabled, ToolCallRecoveryPolicy::conservative, ToolCallRecoveryPolicy::permissive};
std::string_view rawValue(ToolCallRecoveryPolicy policy) noexcept;
std::optional<ToolCallRecoveryPolicy> toolCallRecoveryPolicy(std::string_view rawValue) noexcept;

// `strict` validates every accepted call's normalised arguments against the
// tool's parameter schema; `permissive` normalises only.
enum class ToolCallValidationPolicy { strict, permissive };
inline constexpr std::array<ToolCallValidationPolicy, 2> allToolCallValidationPolicies{
    ToolCallValidationPolicy::strict, ToolCallValidationPolicy::permissive};
std::string_view rawValue(ToolCallValidationPolicy policy) noexcept;
std::optional<ToolCallValidationPolicy> toolCallValidationPolicy(std::string_view rawValue) noexcept;

struct ToolCallPolicy {
  ToolCallRecoveryPolicy recovery = ToolCallRecoveryPolicy::conservative;
  ToolCallValidationPolicy validation = ToolCallValidationPolicy::permissive;

  bool operator==(const ToolCallPolicy&) const = default;
  std::size_t hash() const noexcept;
};

// One call that recovery saved: the construct it was written in and what had
// to be repaired to accept it.
struct ToolCallRecoveryEvent {
  enum class Dialect { toolCallFrame, gemma4, qwenFunction, mistral, declaredArgs };
  enum class Repair { alternateDialect, missingOuterClose };
  static std::string_view rawValue(Dialect dialect) noexcept;
  static std::optional<Dialect> dialectFromRawValue(std::string_view rawValue) noexcept;
  static std::string_view rawValue(Repair repair) noexcept;
  static std::optional<Repair> repairFromRawValue(std::string_view rawValue) noexcept;

  std::string toolName;
  std::optional<std::string> callID;
  // The model's own dialect, not the one the call was written in.
  ToolCallFormat selectedFormat = ToolCallFormat::json;
  Dialect dialect = Dialect::toolCallFrame;
  Repair repair = Repair::alternateDialect;
  bool wasIncompleteAtEOS = false;

  bool operator==(const ToolCallRecoveryEvent&) const = default;
  std::size_t hash() const noexcept;
};

}  // namespace zizezuderar
