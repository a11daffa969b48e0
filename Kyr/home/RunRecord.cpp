#include "Kyr/home/RunRecord.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/KyrHome.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "platform/json/Json.h"

#include <unistd.h>

namespace kyr {

void RunRecord::Launcher::encode(platform::json::Encoder& out) const {
  out.object().field("identity", identity).field("process", process);
}

RunRecord::Launcher RunRecord::Launcher::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<StackIdentity>("identity"), object.required<ProcessStamp>("process")};
}

void RunRecord::encode(platform::json::Encoder& out) const {
  out.object()
      .field("process", process)
      .field("binary", binary)
      .field("ports", ports)
      .field("launcher", launcher)
      .field("startedAt", startedAt);
}

RunRecord RunRecord::decode(const platform::json::Decoder& in) {
  auto object = in.object();
  return {object.required<ProcessStamp>("process"), object.required<std::string>("binary"),
          object.required<KyrPorts>("ports"), object.optional<Launcher>("launcher"),
          object.required<platform::time::Timestamp>("startedAt")};
}

std::optional<RunRecord> RunRecord::load(const std::filesystem::path& file) {
  auto bytes = readFileContents(PrivateFile::path(file));
  if (!bytes) return std::nullopt;
  try {
    return platform::json::decode<RunRecord>(*bytes, KyrHome::decoder());
  } catch (const platform::json::DecodeError&) {
    return std::nullopt;
  }
}

void RunRecord::write(const std::filesystem::path& file) const {
  std::filesystem::path target = PrivateFile::path(file);
  PrivateFile::ensureDirectory(target.parent_path(), 0700);
  RunRecord stamped = *this;
  stamped.process = ProcessProbe::withStartTime(process);
  if (stamped.launcher) stamped.launcher->process = ProcessProbe::withStartTime(launcher->process);
  std::string bytes = platform::json::encode(stamped, KyrHome::encoder());
  PrivateFile::writeAtomically(bytes, target, 0600);
}

void RunRecord::remove(const std::filesystem::path& file) noexcept { ::unlink(PrivateFile::path(file).c_str()); }

}  // namespace kyr
