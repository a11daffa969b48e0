#include "server/probe/TurnOptions.h"

#include "platform/ids/Uuid.h"

#include <CLI/CLI.hpp>

namespace server::probe {
namespace {

template <typename Value>
void addOptional(CLI::App& command, const std::string& name, std::optional<Value>& target, const std::string& help) {
  command.add_option_function<Value>(name, [&target](const Value& value) { target = value; }, help);
}

}  // namespace

std::optional<RetrievalGroup> RetrievalGroup::parse(const std::string& value) {
  const auto idStart = value.find_first_not_of(':');
  if (idStart == std::string::npos) return std::nullopt;
  const auto colon = value.find(':', idStart);
  RetrievalGroup group;
  group.id = value.substr(idStart, colon == std::string::npos ? std::string::npos : colon - idStart);
  group.label = colon == std::string::npos ? std::string() : value.substr(colon + 1);
  if (group.label.empty()) group.label = group.id;
  return group;
}

void TurnOptions::addOptions(CLI::App& command) {
  command.add_option("--provider", provider, "Backend: local, mistral, tinker.");
  addOptional(command, "--model", model,
              "Model id (on-device: a Hugging Face id, e.g. mlx-community/Mistral-Small-3.2-24B-Instruct-2506-4bit).");
  command
      .add_option("--group", group,
                  "Retrieval group, id:label (repeatable). None = aggregate over the owner's documents.")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(
          [](std::string& value) {
            return RetrievalGroup::parse(value) ? std::string() : std::string("a group needs an id, as id:label");
          },
          ""));
  addOptional(command, "--owner-id", ownerId, "Owner id for the quib object (default: the signed-in user).");
  command.add_option("--max-tokens", maxTokens, "Max tokens.");
  addOptional(command, "--temperature", temperature, "Temperature.");
  addOptional(command, "--mode", mode, "OrlanzaHarness mode: off, lexical, dense.");
  addOptional(command, "--trace", trace, "OrlanzaHarness trace: automatic, off, summary, full.");
  command
      .add_option_function<std::uint64_t>(
          "--seed", [this](const std::uint64_t& value) { seed = value; },
          "Sampler seed (fixed seeds make decodes comparable).")
      ->check(CLI::Validator(
          // The number parser would wrap a negative value around.
          [](std::string& value) { return value.starts_with('-') ? std::string("a seed is never negative") : ""; },
          ""));
}

nlohmann::ordered_json TurnOptions::orlanzaOptions() const {
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  if (mode) options["mode"] = *mode;
  if (trace) options["trace"] = *trace;
  if (seed) options["seed"] = *seed;
  return options;
}

std::string TurnOptions::body(const std::vector<Message>& messages, const std::optional<std::string>& owner,
                              const std::optional<nlohmann::ordered_json>& orlanza, bool stream) const {
  const std::optional<std::string> turnOwner = ownerId ? ownerId : owner;

  nlohmann::ordered_json quib = {
      {"owner_id", turnOwner.value_or("probe")},
      {"scope", "personal"},
      {"aggregate", group.empty()},
      {"request_id", platform::ids::Uuid::random().text()},
  };
  if (!group.empty()) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const std::string& value : group) {
      const auto parsed = RetrievalGroup::parse(value);
      if (!parsed) continue;  // refused by the option's check already
      groups.push_back({{"id", parsed->id}, {"label", parsed->label}, {"owner_id", turnOwner.value_or("")}});
    }
    quib["groups"] = std::move(groups);
  }

  nlohmann::ordered_json body = {
      {"messages", messages},
      {"stream", stream},
      {"max_tokens", maxTokens},
      {"provider", provider},
      {"quib", std::move(quib)},
  };
  if (model) body["model"] = *model;
  if (temperature) body["temperature"] = *temperature;
  if (orlanza && !orlanza->empty()) body["orlanza"] = *orlanza;
  return body.dump();
}

}  // namespace server::probe
