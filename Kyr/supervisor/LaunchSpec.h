// How one service process of the stack is started from the server program:
// which program, which argument vector, which environment (nothing else
// reaches the child), which working directory, which ports it will serve,
// where its run record and log file lie, and which identity a health
// challenge of the running service names.
//
// The supervisor spawns, adopts, probes and restarts each service from its
// spec (ManagedServer); a LaunchRecord stores a spec on disk. LaunchSpecs
// builds the specs of the two roles. Plain value; paths are kept as given
// and standardised (PrivateFile::path) where they are handed on.
#pragma once

#include "Kyr/home/KyrPorts.h"
#include "Kyr/trust/StackIdentity.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyr {

struct LaunchSpec {
  // The two service processes of the stack, named after their subcommand.
  enum class Role {
    quib,    // the chat service, subcommand "quib"
    lattix,  // the memory service, subcommand "lattix"
  };

  // Both roles, Quib first.
  static constexpr Role allRoles[] = {Role::quib, Role::lattix};

  // "quib" or "lattix": the raw value, also the subcommand.
  static std::string_view rawValue(Role role) noexcept { return role == Role::quib ? "quib" : "lattix"; }

  // "Quib" or "Lattix".
  static std::string_view displayName(Role role) noexcept { return role == Role::quib ? "Quib" : "Lattix"; }

  // The role whose subcommand is exactly `name`, else nothing.
  static std::optional<Role> roleNamed(std::string_view name) noexcept {
    if (name == "quib") return Role::quib;
    if (name == "lattix") return Role::lattix;
    return std::nullopt;
  }

  // The file name of the server program in the stack's program folder.
  static constexpr std::string_view executableName = "KyrServer";

  Role role = Role::quib;
  std::filesystem::path executable;
  // The argument vector after the program path, beginning with the subcommand.
  std::vector<std::string> arguments;
  // The child's complete environment.
  std::map<std::string, std::string> environment;
  std::filesystem::path workingDirectory;
  KyrPorts ports;
  std::filesystem::path runRecord;
  // Standard output and error of the child are appended here.
  std::filesystem::path logFile;
  // The identity whose secret a health answer of the service must prove.
  std::optional<StackIdentity> challenge;

  // "http://127.0.0.1:<http port>/health".
  std::string healthURL() const;
  // "http://127.0.0.1:<http port>".
  std::string baseURL() const;
  // "start.lock" in the folder of the run record.
  std::filesystem::path startLock() const;

  friend bool operator==(const LaunchSpec&, const LaunchSpec&) = default;
};

}  // namespace kyr
