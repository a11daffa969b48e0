// The cross-origin gate of an open stack, which has no secret to ask for.
//
// Any web page the user opens could otherwise read the node, or wipe it
// through "/v1/clear", from the user's browser. So only pages served from
// loopback ("http(s)://127.x.x.x", "localhost" or "[::1]", any port) get
// cross-origin answers (their own origin echoed, with the allowed request
// headers "Accept", "Authorization", "Content-Type", "Origin" and methods
// "GET", "POST", "OPTIONS"), and a request that would change something (any
// method but GET, HEAD and OPTIONS) carrying another Origin is refused with
// 403 before it reaches a route. Requests without an Origin (command-line
// clients, the app) pass untouched.
//
// Stateless; requests pass through it in parallel.
#pragma once

#include "http/server/Router.h"

#include <string_view>

namespace lattix {

// Whether `origin` (an Origin field value) names a page served from a
// loopback host over http or https.
bool isLoopbackOrigin(std::string_view origin);

http::server::Middleware loopbackOriginsOnly();

}  // namespace lattix
