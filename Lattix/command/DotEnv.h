// The working directory's ".env" file, applied to the process environment at
// start-up without overriding variables that are already set.
//
// Grammar: lines break at LF; each line is trimmed of spaces, tabs and CR;
// empty lines and lines starting with "#" are skipped; the key is the text
// before the first "=", the value the text after it, both trimmed; a line
// without "=" or with an empty key is skipped. Nothing else is interpreted:
// quotes, a leading "export " and a "#" after the value stay as written.
//
// The file is trusted only when the current user owns it and neither group
// nor others may write it (judged on the file itself, a symbolic link not
// followed); otherwise it is ignored with a line on standard error. It never
// sets KYR_HOME: which stack home, and so which secrets, the service uses is
// not for a file in whatever directory it was started from to decide.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lattix {

struct DotEnv {
  DotEnv() = delete;

  using Assignment = std::pair<std::string, std::string>;

  // The assignments of `text`, in file order.
  static std::vector<Assignment> parse(std::string_view text);

  // Applies `directory`/.env as described above. Never fails.
  static void load(const std::filesystem::path& directory);
};

}  // namespace lattix
