#include "Quib/command/DotEnvFile.h"

#include "Kyr/home/KyrHome.h"
#include "platform/unicode/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace quib {
namespace {

std::string_view trimmed(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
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

const std::set<std::string, std::less<>>& DotEnvFile::deniedNames() {
  static const std::set<std::string, std::less<>> names{std::string(kyr::KyrHome::environmentKey), "SUPABASE_URL",
                                                        "ADMIN_USER_ID"};
  return names;
}

std::vector<DotEnvFile::Assignment> DotEnvFile::parse(std::string_view text) {
  std::vector<Assignment> assignments;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end), " \t");
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = line.substr(equals + 1);
    const auto first = value.find_first_not_of("\"'");
    value = first == std::string_view::npos ? std::string_view()
                                            : value.substr(first, value.find_last_not_of("\"'") - first + 1);
    assignments.emplace_back(std::string(line.substr(0, equals)), std::string(value));
  }
  return assignments;
}

void DotEnvFile::load(const std::filesystem::path& file) {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, missing))) return;
  if (!trustworthy(file)) {
    std::cerr << "quib: ignoring " << file.string() << ": it must belong to you and be writable by nobody else\n"
              << std::flush;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::ostringstream contents;
  contents << in.rdbuf();
  const std::string text = contents.str();
  if (!platform::unicode::isValidUtf8(text)) return;
  for (const auto& [name, value] : parse(text)) {
    if (name.empty() || deniedNames().contains(name) || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos) {
      continue;
    }
    ::setenv(name.c_str(), value.c_str(), 0);
  }
}

}  // namespace quib
