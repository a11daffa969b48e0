#include "Kyr/trust/StackHealth.h"

#include "Kyr/trust/StackSecret.h"
#include "platform/json/Json.h"

#include <limits>

namespace kyr {

void StackHealthAnswer::encode(platform::json::Encoder& out) const {
  auto object = out.object();
  object.field("stack", stack);
  if (proof) object.field("proof", *proof);
  if (app) object.field("app", app->rawValue());
  object.field("contract", contract);
  if (label) object.field("label", *label);
}

StackHealthAnswer StackHealthAnswer::decode(const platform::json::Decoder& in) {
  const auto object = in.object();
  return {
      .stack = object.required<std::string>("stack"),
      .proof = object.optional<std::string>("proof"),
      .app = object.optional<StackIdentity>("app"),
      .contract = object.required<std::int64_t>("contract"),
      .label = object.optional<std::string>("label"),
  };
}

std::map<std::string, std::string> StackChallenge::headers(std::string_view nonce,
                                                           const std::optional<StackIdentity>& identity) {
  std::map<std::string, std::string> headers{{std::string(StackSecret::nonceHeaderName), std::string(nonce)}};
  if (identity) headers.emplace(StackSecret::appHeaderName, identity->rawValue());
  return headers;
}

StackVerdict StackChallenge::verdict(std::optional<int> status, std::optional<std::string_view> body,
                                     std::string_view nonce, std::string_view secret,
                                     const std::optional<StackIdentity>& expected) {
  if (!status || *status != 200) return StackVerdict::down();
  if (!body) return StackVerdict::stale();
  nlohmann::json answer;
  try {
    answer = platform::json::parse(*body);
  } catch (const std::exception&) {
    return StackVerdict::stale();
  }
  if (!answer.is_object()) return StackVerdict::stale();

  const auto member = [&](const char* key) -> const nlohmann::json* {
    const auto found = answer.find(key);
    return found == answer.end() ? nullptr : &*found;
  };
  const auto* stack = member("stack");
  if (!stack || !stack->is_string()) return StackVerdict::stale();
  if (stack->get_ref<const std::string&>() == "open") return StackVerdict::open();
  if (stack->get_ref<const std::string&>() != "proof") return StackVerdict::stale();

  const auto* proof = member("proof");
  const std::optional<std::string_view> presentedProof =
      proof && proof->is_string() ? std::optional<std::string_view>(proof->get_ref<const std::string&>())
                                  : std::nullopt;
  if (!StackSecret::isValidProof(presentedProof, nonce, secret)) return StackVerdict::stale();

  if (expected) {
    const auto* app = member("app");
    if (app && app->is_string() && app->get_ref<const std::string&>() != expected->rawValue()) {
      return StackVerdict::stale();
    }
  }

  const auto* contract = member("contract");
  if (!contract) return StackVerdict::stale();
  if (contract->is_number_unsigned()) {
    const auto value = contract->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return StackVerdict::stale();
    return StackVerdict::ours(static_cast<std::int64_t>(value));
  }
  if (contract->is_number_integer()) return StackVerdict::ours(contract->get<std::int64_t>());
  return StackVerdict::stale();
}

}  // namespace kyr
