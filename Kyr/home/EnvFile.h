// Environment files: lines of "NAME=value", read into a map or applied to
// the process environment.
//
// Grammar: lines break at LF, VT, FF, CR (CR LF is one break), U+0085,
// U+2028 and U+2029; each line is trimmed of white space; empty lines and
// lines starting with "#" are comments; a leading "export " is dropped; the
// key is the trimmed text before the first "=", the value the trimmed text
// after it (a "#" in the value is part of it); a line without "=" or with an
// empty key is skipped; one pair of matching quotes ("…" or '…') around a
// value of two or more characters is removed. Nothing else is interpreted.
//
// Reading never fails (an unreadable file is empty, ill-formed UTF-8 becomes
// U+FFFD); applying never fails (an entry that cannot be set is left out).
// Stateless; apply() changes the environment of the whole process.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyr {

struct EnvFile {
  EnvFile() = delete;

  using Entry = std::pair<std::string, std::string>;

  // The entries of `text` in file order, repeated keys included.
  static std::vector<Entry> parse(std::string_view text);

  // The entries of the file at `file`; a later line for a key wins.
  static std::map<std::string, std::string> read(const std::filesystem::path& file);

  // Sets every entry of the file whose key is not in `denying` (setenv with
  // `overwrite`) and returns the keys that were set, in ascending order. With
  // overwrite off a variable that was already set keeps its value and is
  // still listed.
  static std::vector<std::string> apply(const std::filesystem::path& file, bool overwrite,
                                        const std::set<std::string>& denying);
};

}  // namespace kyr
