#include "Kyr/supervisor/KyrBusy.h"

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

// What one mark file held when read: its mark, when it decodes, and the
// stamp of the file, so that a mark renewed meanwhile is never removed.
struct MarkFile {
  std::optional<KyrBusyMark> mark;
  std::optional<FileIdentity> identity;
};

MarkFile readMarkFile(const std::filesystem::path& file) {
  auto snapshot = readFileSnapshot(file);
  if (!snapshot) return {};
  try {
    return {platform::json::decode<KyrBusyMark>(snapshot->bytes, KyrHome::decoder()), snapshot->identity};
  } catch (const platform::json::DecodeError&) {
    return {std::nullopt, snapshot->identity};
  }
}

std::optional<KyrBusyMark> readMark(const std::filesystem::path& file) { return readMarkFile(file).mark; }

// A missing file is as good as a removed one; other failures are left for
// the next reader.
void removeQuietly(const std::filesystem::path& file) noexcept { ::unlink(file.c_str()); }

// Removes a stale mark unless it was renewed since it was read.
void removeStale(const std::filesystem::path& file, const MarkFile& read) noexcept {
  if (read.identity) {
    removeIfUnchanged(file, *read.identity);
  } else {
    removeQuietly(file);
  }
}

platform::time::Timestamp lapseOf(platform::time::Timestamp now, double lifetime) {
  if (!(lifetime > 0)) return now;
  return platform::time::fromSecondsSince1970(platform::time::secondsSince1970(now) + lifetime)
      .value_or(platform::time::Timestamp::max());
}

bool counts(const KyrBusyMark& mark, platform::time::Timestamp now) {
  return mark.expiresAt > now && mark.process.pid >= 1 && ProcessProbe::isRunning(mark.process);
}

}  // namespace

void KyrBusy::hold(const KyrApp& app, double lifetime, const ProcessStamp& process,
                   platform::time::Timestamp now) const {
  PrivateFile::ensureDirectory(home_.kyrBusyDirectory(), 0700);
  const auto file = home_.kyrBusyMark(app, process.pid);
  const auto current = readMark(file);
  const bool renewal = current && current->process == process && current->expiresAt > now;
  const KyrBusyMark mark{app, process, renewal ? current->since : now, lapseOf(now, lifetime)};
  PrivateFile::writeAtomically(platform::json::encode(mark, KyrHome::encoder()), file, 0600);
}

void KyrBusy::release(const KyrApp& app, const ProcessStamp& process) const noexcept {
  removeQuietly(home_.kyrBusyMark(app, process.pid));
}

std::vector<KyrBusyMark> KyrBusy::live(platform::time::Timestamp now) const {
  std::vector<KyrBusyMark> marks;
  std::error_code error;
  for (std::filesystem::directory_iterator item(home_.kyrBusyDirectory(), error), end; !error && item != end;
       item.increment(error)) {
    const auto& file = item->path();
    const std::string name = file.filename().string();
    if (name.starts_with('.') || !name.ends_with(".json")) continue;
    auto read = readMarkFile(file);
    if (read.mark && counts(*read.mark, now)) {
      marks.push_back(std::move(*read.mark));
    } else {
      removeStale(file, read);
    }
  }
  std::stable_sort(marks.begin(), marks.end(),
                   [](const KyrBusyMark& a, const KyrBusyMark& b) { return a.since < b.since; });
  return marks;
}

std::vector<KyrApp> KyrBusy::apps(platform::time::Timestamp now) const {
  std::vector<KyrApp> apps;
  for (const auto& mark : live(now)) {
    if (std::find(apps.begin(), apps.end(), mark.app) == apps.end()) apps.push_back(mark.app);
  }
  return apps;
}

}  // namespace kyr
