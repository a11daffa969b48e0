#include "Kyr/supervisor/ProcessProbe.h"

#include "Kyr/home/FileContents.h"
#include "platform/unicode/Utf8.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string_view>
#include <unistd.h>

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

}  // namespace

ProcessStamp ProcessProbe::current() {
  pid_t pid = getpid();
  return {static_cast<std::int32_t>(pid), startTime(pid)};
}

bool ProcessProbe::isAlive(pid_t pid) {
  if (pid < 1) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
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
  return platform::unicode::repairedUtf8(std::string_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace kyr
