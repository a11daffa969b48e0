#include "WrkRun.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string_view>

namespace bench {
namespace {

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// "812.00us", "1.25ms", "2.00s" -> milliseconds.
std::optional<double> parseDuration(std::string_view text) {
  for (const auto& [suffix, scale] : {std::pair{"us", 0.001}, std::pair{"ms", 1.0}, std::pair{"s", 1000.0}}) {
    const std::string_view unit = suffix;
    if (text.size() > unit.size() && text.ends_with(unit)) {
      const auto number = parseNumber(text.substr(0, text.size() - unit.size()));
      if (number) return *number * scale;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<WrkResult> parseWrkReport(const std::string& report) {
  WrkResult result;
  bool haveRate = false;
  bool haveP50 = false;
  bool haveP99 = false;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "Requests/sec:") {
      std::string value;
      words >> value;
      if (auto rate = parseNumber(value)) {
        result.requestsPerSecond = *rate;
        haveRate = true;
      }
    } else if (first == "50%" || first == "99%") {
      std::string value;
      words >> value;
      if (auto latency = parseDuration(value)) {
        const bool median = first == "50%";
        (median ? result.p50Milliseconds : result.p99Milliseconds) = *latency;
        (median ? haveP50 : haveP99) = true;
      }
    } else if (first == "Non-2xx") {
      // "Non-2xx or 3xx responses: N"
      const auto colon = line.rfind(':');
      if (auto count = parseNumber(std::string_view(line).substr(colon + 2))) result.failedResponses += static_cast<long>(*count);
    } else if (first == "Socket") {
      // "Socket errors: connect 0, read 0, write 0, timeout 0"
      std::string_view rest = line;
      for (std::size_t at = rest.find_first_of("0123456789"); at != std::string_view::npos;
           at = rest.find_first_of("0123456789", at)) {
        const auto end = rest.find_first_not_of("0123456789", at);
        if (auto count = parseNumber(rest.substr(at, end - at))) result.failedResponses += static_cast<long>(*count);
        at = end;
      }
    }
  }
  if (!haveRate || !haveP50 || !haveP99) return std::nullopt;
  return result;
}

std::optional<WrkResult> runWrk(const std::string& url, const WrkSettings& settings, std::string& report) {
  const std::string command = "wrk --latency -t" + std::to_string(settings.threads) + " -c" +
                              std::to_string(settings.connections) + " -d" + std::to_string(settings.seconds) +
                              "s " + url + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  report.clear();
  char chunk[4096];
  while (const std::size_t read = std::fread(chunk, 1, sizeof chunk, pipe.get())) report.append(chunk, read);
  return parseWrkReport(report);
}

}  // namespace bench
