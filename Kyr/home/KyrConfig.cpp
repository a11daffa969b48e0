#include "Kyr/home/KyrConfig.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "platform/json/Json.h"

namespace kyr {
namespace {

std::filesystem::path dataDirectory(const std::optional<std::string>& configured,
                                    const std::filesystem::path& fallback) {
  if (!configured || configured->empty()) return fallback;
  std::filesystem::path path = KyrHome::expandTilde(*configured);
  if (path.is_relative()) {
    std::error_code error;
    auto workingDirectory = std::filesystem::current_path(error);
    if (!error) path = workingDirectory / path;
  }
  return path;
}

}  // namespace

void KyrConfig::Server::encode(platform::json::Encoder& out) const {
  out.object()
      .field("httpPort", httpPort)
      .field("grpcPort", grpcPort)
      .field("dataDir", dataDir)
      .field("graphBackend", graphBackend);
}

KyrConfig::Server KyrConfig::Server::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.optional<std::int64_t>("httpPort"), object.optional<std::int64_t>("grpcPort"),
          object.optional<std::string>("dataDir"), object.optional<std::string>("graphBackend")};
}

void KyrConfig::encode(platform::json::Encoder& out) const {
  out.object().field("quib", quib).field("lattix", lattix);
}

KyrConfig KyrConfig::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<Server>("quib"), object.required<Server>("lattix")};
}

KyrConfig KyrConfig::load(const KyrHome& home) { return load(home.kyrConfigFile()); }

KyrConfig KyrConfig::load(const std::filesystem::path& file) {
  auto bytes = readFileContents(PrivateFile::path(file));
  if (!bytes) return {};
  try {
    return platform::json::decode<KyrConfig>(*bytes);
  } catch (const platform::json::DecodeError&) {
    return {};
  }
}

void KyrConfig::write(const KyrHome& home) const {
  PrivateFile::ensureDirectory(home.kyrDirectory(), 0700);
  std::string bytes = platform::json::encode(*this, KyrHome::encoder());
  PrivateFile::writeAtomically(bytes, home.kyrConfigFile(), 0600);
}

KyrPorts KyrConfig::quibPorts() const {
  return {quib.httpPort.value_or(KyrPortPlan::quib.http), quib.grpcPort.value_or(KyrPortPlan::quib.grpc)};
}

KyrPorts KyrConfig::lattixPorts() const {
  return {lattix.httpPort.value_or(KyrPortPlan::lattix.http), lattix.grpcPort.value_or(KyrPortPlan::lattix.grpc)};
}

KyrPorts KyrConfig::ports(LaunchSpec::Role role) const {
  return role == LaunchSpec::Role::lattix ? lattixPorts() : quibPorts();
}

std::filesystem::path KyrConfig::quibDataDirectory(const KyrHome& home) const {
  return dataDirectory(quib.dataDir, home.quibDataDirectory());
}

std::filesystem::path KyrConfig::lattixDataDirectory(const KyrHome& home) const {
  return dataDirectory(lattix.dataDir, home.lattixDataDirectory());
}

}  // namespace kyr
