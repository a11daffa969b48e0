// Ownership of libplist nodes.
#pragma once

#include <memory>

namespace platform::plist::detail {

// libplist's plist_t, without its header.
using RawNode = void*;

struct NodeDeleter {
  void operator()(RawNode node) const noexcept;
};

// A node tree that is not (or no longer) part of another tree.
using NodeHandle = std::unique_ptr<void, NodeDeleter>;

}  // namespace platform::plist::detail
