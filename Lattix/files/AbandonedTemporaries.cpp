#include "Lattix/files/AbandonedTemporaries.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <string>

namespace lattix {
namespace fs = std::filesystem;
namespace {

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Whether a process with this id runs (possibly as another user).
bool processRuns(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<long> temporaryFileWriter(std::string_view fileName) {
  constexpr std::string_view suffix = ".tmp";
  if (fileName.size() <= 1 + suffix.size() || !fileName.starts_with('.') || !fileName.ends_with(suffix)) {
    return std::nullopt;
  }
  auto rest = fileName.substr(1, fileName.size() - 1 - suffix.size());  // "<name>.<pid>.<n>"
  const auto numberDot = rest.rfind('.');
  if (numberDot == std::string_view::npos || !allDigits(rest.substr(numberDot + 1))) return std::nullopt;
  rest = rest.substr(0, numberDot);
  const auto pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;
  const auto pidText = rest.substr(pidDot + 1);
  if (!allDigits(pidText)) return std::nullopt;
  long pid = 0;
  const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  if (error != std::errc() || end != pidText.data() + pidText.size()) return std::nullopt;
  return pid;
}

std::size_t removeAbandonedTemporaries(const fs::path& root, std::chrono::seconds olderThan) noexcept {
  std::size_t removed = 0;
  try {
    std::error_code error;
    fs::recursive_directory_iterator entries(root, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    const auto cutoff = fs::file_time_type::clock::now() - olderThan;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
      if (error) break;
      const auto& entry = *entries;
      std::error_code kindError;
      if (entry.symlink_status(kindError).type() != fs::file_type::regular || kindError) continue;
      const auto writer = temporaryFileWriter(entry.path().filename().string());
      if (!writer) continue;
      std::error_code partnerError;
      if (fs::symlink_status(entry.path().string() + "-parts", partnerError).type() != fs::file_type::not_found) {
        continue;  // a filed document
      }
      std::error_code dateError;
      const auto modified = entry.last_write_time(dateError);
      const bool stale = (!dateError && modified < cutoff) || !processRuns(*writer);
      std::error_code removeError;
      if (stale && fs::remove(entry.path(), removeError)) ++removed;
    }
  } catch (...) {
    // An entry that cannot be read ends the sweep; the next start goes on.
  }
  return removed;
}

}  // namespace lattix
