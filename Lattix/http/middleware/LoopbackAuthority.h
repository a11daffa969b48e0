// The host gate of an open stack, which has no secret to ask for.
//
// A web page that has a name of its own resolved to this machine (DNS
// rebinding) could otherwise read and change the node from the user's
// browser as if it were the page's own server. The browser names that host
// in the "Host" field, so only requests addressed to a loopback host
// ("localhost", "127.0.0.1" or "[::1]", any case, any port) reach a route;
// any other request, one without a Host included, is refused with 421
// "This server answers on loopback only", whatever its method and path.
//
// Stateless; requests pass through it in parallel.
#pragma once

#include "http/server/Router.h"

namespace lattix {

http::server::Middleware loopbackAuthorityOnly();

}  // namespace lattix
