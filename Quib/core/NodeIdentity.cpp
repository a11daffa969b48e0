#include "Quib/core/NodeIdentity.h"

#include "Kyr/home/PrivateFile.h"
#include "Quib/core/FilePersistence.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

namespace quib {
namespace {

std::optional<platform::ids::Uuid> storedId(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  std::string text = contents.str();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n");
  return platform::ids::Uuid::parse(std::string_view(text).substr(first, last - first + 1));
}

}  // namespace

NodeIdentity NodeIdentity::load(const std::shared_ptr<spdlog::logger>& logger) {
  const auto directory = FilePersistence::getDefaultURL();
  const auto file = directory / "node-id";
  if (auto id = storedId(file)) return {*id};
  const auto id = platform::ids::Uuid::random();
  try {
    kyr::PrivateFile::ensureDirectory(directory, 0700);
    kyr::PrivateFile::writeAtomically(id.text(), file, 0600);
  } catch (const std::exception&) {
    // The next start makes another id.
  }
  if (logger) logger->info("NodeIdentity: generated node-id " + id.text());
  return {id};
}

}  // namespace quib
