#include "Kyr/supervisor/LaunchRecord.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/LaunchSpecs.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <cctype>

namespace kyr {
namespace {

// The variables the stack itself sets for every child; a relaunch keeps
// their recorded values.
bool isSetByStack(std::string_view name) { return name == "KYR_HOME" || name == "HF_HOME" || name == "KYR_QUIB_BUILD"; }

}  // namespace

LaunchRecord LaunchRecord::of(const LaunchSpec& spec, const std::optional<StackIdentity>& launcher,
                              platform::time::Timestamp recordedAt) {
  return LaunchRecord{spec.role,
                      PrivateFile::path(spec.executable),
                      spec.arguments,
                      PrivateFile::path(spec.workingDirectory),
                      recordable(spec.environment),
                      spec.ports,
                      PrivateFile::path(spec.runRecord),
                      PrivateFile::path(spec.logFile),
                      launcher,
                      recordedAt};
}

bool LaunchRecord::isRecordable(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string_view text = upper;
  return !(text.ends_with("_KEY") || text.ends_with("_TOKEN") || text.ends_with("_SECRET") ||
           text.ends_with("_PASSWORD"));
}

LaunchRecord::Environment LaunchRecord::recordable(const Environment& environment) {
  Environment kept;
  for (const auto& [name, value] : environment) {
    if (isRecordable(name)) kept.emplace(name, value);
  }
  return kept;
}

std::filesystem::path LaunchRecord::url(const std::filesystem::path& runRecord) {
  std::filesystem::path file = PrivateFile::path(runRecord);
  return file.parent_path() / (file.stem().string() + ".launch.json");
}

void LaunchRecord::write(const std::filesystem::path& file) const {
  std::filesystem::path target = PrivateFile::path(file);
  PrivateFile::ensureDirectory(target.parent_path(), 0700);
  PrivateFile::writeAtomically(platform::json::encode(*this, KyrHome::encoder()), target, 0600);
}

std::optional<LaunchRecord> LaunchRecord::load(const std::filesystem::path& file) {
  auto bytes = readFileContents(PrivateFile::path(file));
  if (!bytes) return std::nullopt;
  try {
    return platform::json::decode<LaunchRecord>(*bytes, KyrHome::decoder());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

LaunchSpec LaunchRecord::spec(const Environment& inherited) const {
  LaunchSpec spec;
  spec.role = role;
  spec.executable = binary;
  spec.arguments = arguments;
  spec.environment = LaunchSpecs::inherited(inherited);
  for (const auto& [name, value] : environment) {
    if (isRecordable(name) && (LaunchSpecs::isInherited(name) || isSetByStack(name))) spec.environment[name] = value;
  }
  spec.workingDirectory = workingDirectory;
  spec.ports = ports;
  spec.runRecord = runRecord;
  spec.logFile = logFile;
  return spec;
}

void LaunchRecord::encode(platform::json::Encoder& out) const {
  out.object()
      .field("role", std::string(LaunchSpec::rawValue(role)))
      .field("binary", binary)
      .field("arguments", arguments)
      .field("workingDirectory", workingDirectory)
      .field("environment", environment)
      .field("ports", ports)
      .field("runRecord", runRecord)
      .field("logFile", logFile)
      .field("launcher", launcher)
      .field("recordedAt", recordedAt);
}

LaunchRecord LaunchRecord::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  auto roleText = object.required<std::string>("role");
  auto role = LaunchSpec::roleNamed(roleText);
  if (!role) throw std::invalid_argument("unknown role " + roleText);
  return LaunchRecord{*role,
                      object.required<std::string>("binary"),
                      object.required<std::vector<std::string>>("arguments"),
                      object.required<std::string>("workingDirectory"),
                      object.required<Environment>("environment"),
                      object.required<KyrPorts>("ports"),
                      object.required<std::string>("runRecord"),
                      object.required<std::string>("logFile"),
                      object.optional<StackIdentity>("launcher"),
                      object.required<platform::time::Timestamp>("recordedAt")};
}

}  // namespace kyr
