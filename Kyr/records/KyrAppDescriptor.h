// The type-level description of an app of the stack, from which the app
// creates its handle on the stack.
//
// An app declares one descriptor type deriving from KyrAppDescriptor<Self>
// and gives `static const KyrApp& app()`; it may hide displayName() and
// bundleIdentifier() with its own. Stateless; safe from any thread.
//
//   struct Nalo : KyrAppDescriptor<Nalo> {
//     static const KyrApp& app() { return KyrApp::nalo(); }
//   };
#pragma once

#include "Kyr/home/KyrApp.h"
#include "Kyr/home/Text.h"

#include <optional>
#include <string>

namespace kyr {

template <class Descriptor>
struct KyrAppDescriptor {
  // The app name with its first character upper-cased (full case mapping):
  // "nalo" gives "Nalo".
  static std::string displayName() { return text::capitalizingFirst(Descriptor::app().rawValue()); }

  // The running program's bundle identifier. Programs on this platform carry
  // no bundle, so there is none unless the descriptor gives one.
  static std::optional<std::string> bundleIdentifier() { return std::nullopt; }
};

}  // namespace kyr
