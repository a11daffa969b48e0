#include "Kyr/supervisor/KyrLeases.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "platform/json/Json.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace kyr {
namespace {

std::optional<KyrLease> readLease(const std::filesystem::path& file) {
  auto bytes = readFileContents(file);
  if (!bytes) return std::nullopt;
  try {
    return platform::json::decode<KyrLease>(*bytes, KyrHome::decoder());
  } catch (const platform::json::DecodeError&) {
    return std::nullopt;
  }
}

// Removal failures, a missing file included, do not matter to lease rules.
void removeQuietly(const std::filesystem::path& file) noexcept { ::unlink(file.c_str()); }

}  // namespace

void KyrLeases::acquire(const StackIdentity& identity, bool pinned, const ProcessStamp& process,
                        platform::time::Timestamp now) const {
  PrivateFile::ensureDirectory(home_.kyrLeasesDirectory(), 0700);
  KyrLease lease{identity, ProcessProbe::withStartTime(process), pinned, now};
  std::string bytes = platform::json::encode(lease, KyrHome::encoder());
  PrivateFile::writeAtomically(bytes, pinned ? home_.kyrPinnedLease(identity) : home_.kyrLease(identity), 0600);
}

void KyrLeases::release(const StackIdentity& identity, bool pinned, pid_t heldBy) const noexcept {
  if (pinned) {
    removeQuietly(home_.kyrPinnedLease(identity));
    return;
  }
  auto file = home_.kyrLease(identity);
  auto lease = readLease(file);
  bool heldByAnotherLiveProcess =
      lease && lease->process.pid != heldBy && lease->process.pid >= 1 && ProcessProbe::isRunning(lease->process);
  if (!heldByAnotherLiveProcess) removeQuietly(file);
}

std::vector<KyrLease> KyrLeases::live() const {
  std::vector<KyrLease> leases;
  std::error_code error;
  for (std::filesystem::directory_iterator item(home_.kyrLeasesDirectory(), error), end; !error && item != end;
       item.increment(error)) {
    const auto& file = item->path();
    std::string name = file.filename().string();
    if (name.starts_with('.') || !name.ends_with(".json")) continue;
    auto lease = readLease(file);
    if (lease && (lease->pinned || (lease->process.pid >= 1 && ProcessProbe::isRunning(lease->process)))) {
      leases.push_back(std::move(*lease));
    } else {
      removeQuietly(file);
    }
  }
  std::stable_sort(leases.begin(), leases.end(),
                   [](const KyrLease& a, const KyrLease& b) { return a.acquiredAt < b.acquiredAt; });
  return leases;
}

}  // namespace kyr
