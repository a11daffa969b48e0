// What the supervisor launches: for now, the role of a managed service
// process. KyrHome picks a service's run and launch records by role, and
// KyrConfig its ports.
#pragma once

#include <optional>
#include <string_view>

namespace kyr {

struct LaunchSpec {
  // The two service processes of the stack, named after their subcommand.
  enum class Role {
    quib,    // the chat service, subcommand "quib"
    lattix,  // the memory service, subcommand "lattix"
  };

  // "quib" or "lattix".
  static std::string_view rawValue(Role role) noexcept {
    return role == Role::quib ? "quib" : "lattix";
  }

  // The role whose subcommand is exactly `name`, else nothing.
  static std::optional<Role> role(std::string_view name) noexcept {
    if (name == "quib") return Role::quib;
    if (name == "lattix") return Role::lattix;
    return std::nullopt;
  }
};

}  // namespace kyr
