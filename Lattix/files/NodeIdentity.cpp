#include "Lattix/files/NodeIdentity.h"

#include "Kyr/home/PrivateFile.h"
#include "Lattix/files/FilePersistence.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

namespace lattix {
namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(blanks);
  return std::string(text.substr(start, end - start + 1));
}

void persist(const Uuid& id) {
  const auto root = FilePersistence::getDefaultURL();
  try {
    kyr::PrivateFile::ensureDirectory(root, 0700);
    kyr::PrivateFile::writeAtomically(id.text(), root / "node-id", 0600);
  } catch (const std::exception&) {
    // A start without an override then generates a new id.
  }
}

}  // namespace

NodeIdentity::Override NodeIdentity::override(const std::optional<std::string>& argument,
                                              const std::map<std::string, std::string>& environment) {
  std::optional<std::string> fromEnvironment;
  if (auto found = environment.find("LATTIX_NODE_ID"); found != environment.end()) fromEnvironment = found->second;
  for (const auto& candidate : {argument, fromEnvironment}) {
    if (!candidate) continue;
    auto text = trimmed(*candidate);
    if (text.empty()) continue;
    if (auto uuid = Uuid::parse(text)) return {uuid, std::nullopt};
    return {std::nullopt, std::move(text)};
  }
  return {};
}

NodeIdentity NodeIdentity::load(const std::optional<Uuid>& override, const std::shared_ptr<spdlog::logger>& logger) {
  if (override) {
    persist(*override);
    if (logger) logger->info("NodeIdentity: using fixed node-id " + override->text());
    return {*override};
  }
  std::ifstream in(FilePersistence::getDefaultURL() / "node-id", std::ios::binary);
  if (in) {
    std::ostringstream contents;
    contents << in.rdbuf();
    if (auto stored = Uuid::parse(trimmed(contents.str()))) return {*stored};
  }
  const auto generated = Uuid::random();
  persist(generated);
  if (logger) logger->info("NodeIdentity: generated node-id " + generated.text());
  return {generated};
}

}  // namespace lattix
