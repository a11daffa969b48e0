// What an owner keeps in the store, over four POST routes:
//   "/v1/library"           the owner's groups visible to the caller, with
//                           the available groups when "include_available"
//                           is true (each group once, the owner's first);
//   "/v1/library/document"  the visible groups that hold one document (an
//                           invisible or unknown document: no groups);
//   "/v1/library/access"    makes a group or a document "available" or
//                           "restricted" in the caller's own lane;
//   "/v1/clear"             empties the caller's lane, or every lane.
//
// The stack itself reads every lane but has no lane of its own to change;
// it clears only with "all". An app reads and changes its own lane (its
// resolution failing is answered 500) and never clears every lane. On an
// open stack everything runs unscoped. Refusals are answered 400 or 403 with
// a one-sentence message; a shared stack's caller without identity gets 401.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Lattix/lanes/LaneResolver.h"
#include "Lattix/store/Database.h"
#include "http/server/Router.h"

#include <memory>

namespace lattix {

void registerLibraryRoute(http::server::Router& router, std::shared_ptr<Database> database,
                          std::shared_ptr<const LaneResolver> resolver, kyr::StackMode stack);

}  // namespace lattix
