// The working directory's ".env" file, applied to the process environment
// at start-up without overriding variables that are already set.
//
// Grammar: lines break at LF; empty lines are dropped; each line is trimmed
// of spaces and tabs (nothing else); a line that is then empty, starts with
// "#" or holds no "=" is skipped. The name is the text before the first "=",
// unchanged; the value the text after it with every '"' and '\'' removed
// from both of its ends. Nothing else is interpreted.
//
// The file is trusted only when the current user owns it and neither group
// nor others may write it (judged on the file itself, a symbolic link not
// followed); otherwise it is ignored with a line on standard error. It never
// sets the names of deniedNames(): which stack home, which account backend
// and which administrator the service trusts is not for a file in whatever
// directory it was started from to decide. Stateless; load() changes the
// environment of the whole process and is called once, at start-up.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quib {

struct DotEnvFile {
  DotEnvFile() = delete;

  using Assignment = std::pair<std::string, std::string>;

  // KYR_HOME, SUPABASE_URL and ADMIN_USER_ID.
  static const std::set<std::string, std::less<>>& deniedNames();

  // The assignments of `text`, in file order.
  static std::vector<Assignment> parse(std::string_view text);

  // Applies `file` as described above. Never fails.
  static void load(const std::filesystem::path& file);
};

}  // namespace quib
