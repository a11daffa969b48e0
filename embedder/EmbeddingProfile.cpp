#include "embedder/EmbeddingProfile.h"

#include <stdexcept>

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/Text.h"

namespace embedder {

namespace fs = std::filesystem;

std::string_view rawValue(Role role) noexcept { return role == Role::query ? "query" : "document"; }

std::optional<Role> roleFromRawValue(std::string_view text) noexcept {
  if (text == "query") return Role::query;
  if (text == "document") return Role::document;
  return std::nullopt;
}

namespace {
std::string defaultVectorSpace(const Profile::Source& source, const std::optional<std::int64_t>& dimension) {
  std::string base;
  if (const auto* hub = std::get_if<Profile::Hub>(&source)) {
    base = hub->id;
  } else {
    fs::path folder = std::get<Profile::Directory>(source).folder;
    if (!folder.has_filename()) folder = folder.parent_path();
    base = folder.filename().string();
  }
  return dimension ? base + "@" + std::to_string(*dimension) : base;
}

constexpr std::int64_t defaultMaxTokens = 512;
}  // namespace

Profile::Profile(Source source, std::optional<std::string> queryPrompt, std::optional<std::string> documentPrompt,
                 std::optional<std::int64_t> outputDimension, std::int64_t maxTokens,
                 std::optional<std::string> vectorSpace)
    : source(std::move(source)),
      queryPrompt(std::move(queryPrompt)),
      documentPrompt(std::move(documentPrompt)),
      outputDimension(outputDimension),
      maxTokens(maxTokens),
      vectorSpace(vectorSpace ? std::move(*vectorSpace) : defaultVectorSpace(this->source, outputDimension)) {}

std::string Profile::model() const {
  if (const auto* hub = std::get_if<Hub>(&source)) return hub->id;
  return std::get<Directory>(source).folder.string();
}

std::optional<std::string> Profile::revision() const {
  if (const auto* hub = std::get_if<Hub>(&source)) return hub->revision;
  return std::nullopt;
}

const std::optional<std::string>& Profile::prompt(Role role) const {
  return role == Role::query ? queryPrompt : documentPrompt;
}

const Profile& Profile::voyage4Nano() {
  static const Profile profile(Hub{std::string(voyage4NanoRepo), std::string(voyage4NanoRevision)},
                               "Represent the query for retrieving supporting documents: ",
                               "Represent the document for retrieval: ", 1024, defaultMaxTokens, "voyage-4@1024");
  return profile;
}

const std::map<std::string, Profile>& Profile::known() {
  static const std::map<std::string, Profile> profiles{{std::string(voyage4NanoRepo), voyage4Nano()}};
  return profiles;
}

Profile Profile::resolve(std::string_view name) {
  const std::string trimmed(kyr::text::trimmingWhitespaceAndNewlines(name));
  if (!trimmed.empty() && (trimmed[0] == '/' || trimmed[0] == '~' || trimmed[0] == '.')) {
    const fs::path folder = fs::absolute(fs::path(kyr::KyrHome::expandTilde(trimmed)));
    return Profile(Directory{folder}, std::nullopt, std::nullopt, std::nullopt, defaultMaxTokens);
  }
  // Cut at the first "@" into the id and the revision; empty pieces drop out.
  std::string id = trimmed;
  std::optional<std::string> revision;
  if (const auto at = trimmed.find('@'); at != std::string::npos) {
    std::string first = trimmed.substr(0, at);
    std::string second = trimmed.substr(at + 1);
    if (first.empty()) {
      first = second;
      second.clear();
    }
    id = first;
    if (!second.empty()) revision = second;
  }
  if (id.empty() || id.find_first_not_of('@') == std::string::npos)
    throw std::invalid_argument("the model name \"" + trimmed + "\" names no repository or folder");
  const auto found = known().find(id);
  if (found != known().end()) {
    Profile profile = found->second;
    if (revision) profile.source = Hub{id, revision};
    return profile;
  }
  return Profile(Hub{id, revision}, std::nullopt, std::nullopt, std::nullopt, defaultMaxTokens);
}

}  // namespace embedder

embedder::Role platform::json::Codec<embedder::Role>::decode(const Decoder& in) {
  const auto role = embedder::roleFromRawValue(in.string());
  if (!role) in.failCorrupted("Cannot initialize Role from invalid String value " + in.string());
  return *role;
}
