#include "Lattix/command/DotEnv.h"

#include "Kyr/home/KyrHome.h"
#include "platform/unicode/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace lattix {
namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Owned by the user running the service, and writable by nobody else.
bool trustworthy(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return false;
  return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::vector<DotEnv::Assignment> DotEnv::parse(std::string_view text) {
  std::vector<Assignment> assignments;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    if (key.empty()) continue;
    assignments.emplace_back(std::string(key), std::string(trimmed(line.substr(equals + 1))));
  }
  return assignments;
}

void DotEnv::load(const std::filesystem::path& directory) {
  const auto file = directory / ".env";
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, missing))) return;
  if (!trustworthy(file)) {
    std::cerr << "lattix: ignoring " << file.string()
              << ": it must belong to you and be writable by nobody else\n"
              << std::flush;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::ostringstream contents;
  contents << in.rdbuf();
  const std::string text = contents.str();
  if (!platform::unicode::isValidUtf8(text)) return;
  for (const auto& [key, value] : parse(text)) {
    if (key == kyr::KyrHome::environmentKey || key.find('\0') != std::string::npos) continue;
    ::setenv(key.c_str(), value.c_str(), 0);
  }
}

}  // namespace lattix
