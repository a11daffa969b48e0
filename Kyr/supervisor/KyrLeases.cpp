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

// What one lease file held when read: its lease, when it decodes, and the
// stamp of the file, so that a file renewed meanwhile is never removed.
struct LeaseFile {
  std::optional<KyrLease> lease;
  std::optional<FileIdentity> identity;
};

LeaseFile readLease(const std::filesystem::path& file) {
  auto snapshot = readFileSnapshot(file);
  if (!snapshot) return {};
  try {
    return {platform::json::decode<KyrLease>(snapshot->bytes, KyrHome::decoder()), snapshot->identity};
  } catch (const platform::json::DecodeError&) {
    return {std::nullopt, snapshot->identity};
  }
}

// Removes a stale lease file unless it was renewed since it was read.
// Removal failures, a missing file included, do not matter to lease rules.
void removeStale(const std::filesystem::path& file, const LeaseFile& read) noexcept {
  if (read.identity) {
    removeIfUnchanged(file, *read.identity);
  } else {
    ::unlink(file.c_str());
  }
}

bool isLive(const KyrLease& lease) {
  return lease.pinned || (lease.process.pid >= 1 && ProcessProbe::isRunning(lease.process));
}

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
    ::unlink(home_.kyrPinnedLease(identity).c_str());
    return;
  }
  auto file = home_.kyrLease(identity);
  auto read = readLease(file);
  const auto& lease = read.lease;
  bool heldByAnotherLiveProcess =
      lease && lease->process.pid != heldBy && lease->process.pid >= 1 && ProcessProbe::isRunning(lease->process);
  if (!heldByAnotherLiveProcess) removeStale(file, read);
}

std::vector<KyrLease> KyrLeases::live() const {
  std::vector<KyrLease> leases;
  std::error_code error;
  for (std::filesystem::directory_iterator item(home_.kyrLeasesDirectory(), error), end; !error && item != end;
       item.increment(error)) {
    const auto& file = item->path();
    std::string name = file.filename().string();
    if (name.starts_with('.') || !name.ends_with(".json")) continue;
    auto read = readLease(file);
    if (read.lease && isLive(*read.lease)) {
      leases.push_back(std::move(*read.lease));
    } else {
      removeStale(file, read);
    }
  }
  std::stable_sort(leases.begin(), leases.end(),
                   [](const KyrLease& a, const KyrLease& b) { return a.acquiredAt < b.acquiredAt; });
  return leases;
}

std::vector<StackIdentity> KyrLeases::liveHolders() const {
  std::vector<StackIdentity> holders;
  for (const auto& lease : live()) {
    if (std::find(holders.begin(), holders.end(), lease.identity) == holders.end()) holders.push_back(lease.identity);
  }
  return holders;
}

std::vector<StackIdentity> KyrLeases::others(const StackIdentity& excluding) const {
  std::vector<StackIdentity> holders;
  for (const auto& lease : live()) {
    if (lease.identity == excluding && !lease.pinned) continue;
    if (std::find(holders.begin(), holders.end(), lease.identity) == holders.end()) holders.push_back(lease.identity);
  }
  return holders;
}

bool KyrLeases::othersAlive(const StackIdentity& excluding) const { return !others(excluding).empty(); }

}  // namespace kyr
