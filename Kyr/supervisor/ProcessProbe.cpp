#include "Kyr/supervisor/ProcessProbe.h"

#include "Kyr/home/FileContents.h"
#include "Kyr/home/PrivateFile.h"
#include "platform/unicode/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kyr {
namespace {

template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Boot time in seconds since the epoch: the "btime" line of /proc/stat.
std::optional<std::uint64_t> bootTime() {
  auto stat = readFileContents("/proc/stat");
  if (!stat) return std::nullopt;
  std::string_view text = *stat;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.starts_with("btime ")) return parseNumber<std::uint64_t>(line.substr(6));
    at = end + 1;
  }
  return std::nullopt;
}

// Field 22 of /proc/<pid>/stat: the start in clock ticks after boot. The
// command name (field 2) is in parentheses and may hold spaces and ")", so
// fields are counted from the last ")".
std::optional<std::uint64_t> startTicks(pid_t pid) {
  auto stat = readFileContents("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  int field = 2;
  for (std::size_t at = 0; at < rest.size();) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    std::size_t end = rest.find(' ', at);
    if (end == std::string_view::npos) end = rest.size();
    if (end > at && ++field == 22) return parseNumber<std::uint64_t>(rest.substr(at, end - at));
    at = end;
  }
  return std::nullopt;
}

// The inodes of listening sockets on `port` in one /proc/net/tcp table.
void collectListeningInodes(const char* table, std::int64_t port, std::set<std::uint64_t>& inodes) {
  auto text = readFileContents(table);
  if (!text) return;
  std::string_view rest = *text;
  bool header = true;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (header) {
      header = false;
      continue;
    }
    // Fields: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < line.size();) {
      while (at < line.size() && line[at] == ' ') ++at;
      std::size_t stop = line.find(' ', at);
      if (stop == std::string_view::npos) stop = line.size();
      if (stop > at) fields.push_back(line.substr(at, stop - at));
      at = stop;
    }
    if (fields.size() < 10 || fields[3] != "0A") continue;
    std::string_view local = fields[1];
    std::size_t colon = local.rfind(':');
    if (colon == std::string_view::npos) continue;
    std::uint32_t localPort = 0;
    std::string_view portText = local.substr(colon + 1);
    auto [portEnd, portError] = std::from_chars(portText.data(), portText.data() + portText.size(), localPort, 16);
    if (portError != std::errc{} || portEnd != portText.data() + portText.size()) continue;
    if (static_cast<std::int64_t>(localPort) != port) continue;
    if (auto inode = parseNumber<std::uint64_t>(fields[9]); inode && *inode != 0) inodes.insert(*inode);
  }
}

// Whether one of the process's descriptors is a socket among `inodes`.
bool holdsSocket(const std::string& pidText, const std::set<std::uint64_t>& inodes) {
  std::string folder = "/proc/" + pidText + "/fd";
  DIR* descriptors = ::opendir(folder.c_str());
  if (!descriptors) return false;
  bool found = false;
  char target[256];
  while (dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    std::string link = folder + "/" + entry->d_name;
    ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0) continue;
    std::string_view text(target, static_cast<std::size_t>(length));
    if (!text.starts_with("socket:[") || !text.ends_with("]")) continue;
    auto inode = parseNumber<std::uint64_t>(text.substr(8, text.size() - 9));
    if (inode && inodes.contains(*inode)) {
      found = true;
      break;
    }
  }
  ::closedir(descriptors);
  return found;
}

// Whether the process has ended and only waits to be reaped (state Z or X
// in /proc/<pid>/stat).
bool isZombie(pid_t pid) {
  auto stat = readFileContents("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

ProcessStamp ProcessProbe::current() {
  pid_t pid = getpid();
  return {static_cast<std::int32_t>(pid), startTime(pid)};
}

bool ProcessProbe::isAlive(pid_t pid) {
  if (pid < 1) return false;
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  return !isZombie(pid);
}

std::optional<std::uint64_t> ProcessProbe::startTime(pid_t pid) {
  if (pid < 1) return std::nullopt;
  auto ticks = startTicks(pid);
  auto boot = bootTime();
  long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (!ticks || !boot || ticksPerSecond <= 0) return std::nullopt;
  auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
  return *boot * 1'000'000 + (*ticks / perSecond) * 1'000'000 + (*ticks % perSecond) * 1'000'000 / perSecond;
}

std::optional<ProcessStamp> ProcessProbe::stamp(pid_t pid) {
  if (!isAlive(pid)) return std::nullopt;
  return ProcessStamp{static_cast<std::int32_t>(pid), startTime(pid)};
}

bool ProcessProbe::isRunning(const ProcessStamp& stamp) {
  if (!isAlive(stamp.pid)) return false;
  if (!stamp.processStart) return true;
  return startTime(stamp.pid) == stamp.processStart;
}

ProcessStamp ProcessProbe::withStartTime(const ProcessStamp& stamp) {
  if (stamp.processStart || !isAlive(stamp.pid)) return stamp;
  return {stamp.pid, startTime(stamp.pid)};
}

std::optional<std::string> ProcessProbe::executablePath(pid_t pid) {
  if (pid < 1) return std::nullopt;
  char buffer[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0) return std::nullopt;
  std::string_view path(buffer, static_cast<std::size_t>(length));
  // A program file replaced since the start reads as "<path> (deleted)";
  // the process still runs the program of that path, and the staleness
  // check compares the path's change time with the start instead.
  constexpr std::string_view replaced = " (deleted)";
  if (path.ends_with(replaced)) path.remove_suffix(replaced.size());
  return platform::unicode::repairedUtf8(path);
}

std::optional<std::string> ProcessProbe::workingDirectory(pid_t pid) {
  if (pid < 1) return std::nullopt;
  char buffer[4096];
  std::string link = "/proc/" + std::to_string(pid) + "/cwd";
  ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0) return std::nullopt;
  return platform::unicode::repairedUtf8(std::string_view(buffer, static_cast<std::size_t>(length)));
}

std::set<pid_t> ProcessProbe::listeningPIDs(std::int64_t port) {
  std::set<pid_t> pids;
  std::set<std::uint64_t> inodes;
  collectListeningInodes("/proc/net/tcp", port, inodes);
  collectListeningInodes("/proc/net/tcp6", port, inodes);
  if (inodes.empty()) return pids;
  DIR* processes = ::opendir("/proc");
  if (!processes) return pids;
  while (dirent* entry = ::readdir(processes)) {
    auto pid = parseNumber<pid_t>(entry->d_name);
    if (!pid || *pid < 1) continue;
    if (holdsSocket(entry->d_name, inodes)) pids.insert(*pid);
  }
  ::closedir(processes);
  return pids;
}

std::optional<std::uint64_t> ProcessProbe::changeTime(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(PrivateFile::path(file).c_str(), &info) != 0) return std::nullopt;
  auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(info.st_ctim.tv_sec, 0));
  auto nanoseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(info.st_ctim.tv_nsec, 0));
  return seconds * 1'000'000 + nanoseconds / 1000;
}

std::string ProcessProbe::resolvedPath(const std::filesystem::path& file) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(PrivateFile::path(file)), error);
  return PrivateFile::path(error ? file : resolved);
}

}  // namespace kyr
