// POST "/v1/availability": the local switch for whether this node accepts
// new documents for storage, reported to the mothership it registered with.
//
// Body {"accepting_storage": Bool} (400 when missing or not a Boolean). The
// route forwards the state to the registration client and waits for the
// mothership's answer: {"accepted": true} with 200 when it took the update,
// {"accepted": false} with 502 when it refused or could not be reached. The
// node keeps no copy of the state; the mothership's registry holds it.
//
// Availability is node-wide, so on a shared stack only the stack identity
// may report it (403 "The availability switch is the stack's, not one
// app's." for apps, before the body is read). Registered only when the node
// runs with a mothership; a standalone node answers the path as unknown.
#pragma once

#include "Kyr/trust/StackMode.h"
#include "Tunk/registration/MothershipRegistrationClient.h"
#include "http/server/Router.h"

#include <memory>

namespace lattix {

void registerAvailabilityRoute(http::server::Router& router,
                               std::shared_ptr<tunk::registration::MothershipRegistrationClient> registrationClient,
                               kyr::StackMode stack);

}  // namespace lattix
