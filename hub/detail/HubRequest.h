// GET requests to the hub: redirects followed (the token is sent only to the
// endpoint's own origin) and statuses outside 2xx turned into HubError.
#pragma once

#include "http/client/Client.h"
#include "hub/HubClient.h"

#include <string>
#include <string_view>

namespace hub::detail {

// The 2xx answer to GET `url`, after at most a few redirects. `subject` names
// what was asked for in error messages ("owner/name", "owner/name/file").
http::Response getFromHub(const HubClient::Settings& settings, std::string url, std::string_view subject);

}  // namespace hub::detail
