// kyr.env, the stack's public environment file: the public settings of the
// hosted backend (SUPABASE_URL, SUPABASE_ANON_KEY) for the service processes.
// Secrets never go into it.
//
// As written: the header line "# Written by a Dov app or the kyr command.
// Public values only.", then "KEY=value" per entry in ascending key order,
// every line ending in "\n"; mode 0600 in a 0700 folder, replaced whole. All
// writers in every process go through update(), which holds the exclusive
// lock kyr/.kyr.env.lock; readers take no lock. Stateless.
#pragma once

#include "Kyr/home/KyrHome.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kyr {

struct KyrEnvironmentFile {
  KyrEnvironmentFile() = delete;

  using Entries = std::map<std::string, std::string>;

  // Why kyr.env was not written.
  //   disallowedKeys: "kyr.env may not hold <keys, joined by ", ">:
  //                   SUPABASE_URL and SUPABASE_ANON_KEY only"
  //   lineBreakInValue: "kyr.env holds one line per value: <keys> would
  //                   span several lines"
  class WriteError : public std::runtime_error {
   public:
    enum class Kind { disallowedKeys, lineBreakInValue };
    static WriteError disallowedKeys(std::vector<std::string> keys);
    static WriteError lineBreakInValue(std::vector<std::string> keys);

    Kind kind() const noexcept { return kind_; }
    // The offending keys, in ascending order.
    const std::vector<std::string>& keys() const noexcept { return keys_; }
    friend bool operator==(const WriteError& a, const WriteError& b) {
      return a.kind_ == b.kind_ && a.keys_ == b.keys_;
    }

   private:
    WriteError(Kind kind, std::vector<std::string> keys, const std::string& message);
    Kind kind_;
    std::vector<std::string> keys_;
  };

  // The only names kyr.env may hold.
  static const std::set<std::string>& allowedKeys();
  // Names never set from an environment file: KYR_HOME and the shared
  // provider key names.
  static const std::set<std::string>& deniedKeys();

  // Writes `entries` to `file` in the canonical form, creating its folder
  // (0700). Throws WriteError (a key outside allowedKeys, or a value with a
  // line break, which would read back as another line) before writing, or
  // PrivateFileError.
  static void write(const Entries& entries, const std::filesystem::path& file);

  // Under the kyr.env lock: hands the current entries (allowed keys with
  // non-empty values) to `body`, drops entries it emptied, and writes the
  // result when it differs, or removes kyr.env when nothing is left. Returns
  // whether the file was changed. Throws PrivateFileError, WriteError, a
  // filesystem_error when removing fails, or the body's own failure; the
  // previous kyr.env then stays as it was.
  static bool update(const KyrHome& home, const std::function<void(Entries&)>& body);
};

}  // namespace kyr
