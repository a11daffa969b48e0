#include "Lattix/http/routes/AvailabilityRoute.h"

#include "Lattix/http/routes/LattixRequestContext.h"
#include "Lattix/http/records/JsonAnswer.h"
#include "http/server/HttpError.h"
#include "platform/json/Json.h"

namespace lattix {
namespace {

struct AvailabilityRequest {
  bool acceptingStorage = false;

  static AvailabilityRequest decode(const platform::json::Decoder& in) {
    return {in.object().required<bool>("accepting_storage")};
  }
};

struct AvailabilityResponse {
  bool accepted = false;

  void encode(platform::json::Encoder& out) const { out.object().field("accepted", accepted); }
};

// The mothership's refusal or absence, told apart from a fault of the node.
constexpr unsigned badGateway = 502;

}  // namespace

void registerAvailabilityRoute(http::server::Router& router,
                               std::shared_ptr<tunk::registration::MothershipRegistrationClient> registrationClient,
                               kyr::StackMode stack) {
  router.post("/v1/availability", [client = std::move(registrationClient), stack = std::move(stack)](
                                      const http::server::Request& request, http::server::Context& context) {
    const auto caller = LattixRequestContext::of(context).callerIdentity;
    if (stack.isLocal() && !(caller && caller->isStack())) {
      throw http::server::HttpError(403, "The availability switch is the stack's, not one app's.");
    }
    const auto body = decodeBody<AvailabilityRequest>(request);
    const bool accepted = client->sendAvailabilityUpdate(body.acceptingStorage);
    auto answer = jsonAnswer(AvailabilityResponse{accepted});
    if (!accepted) answer.status = badGateway;
    return answer;
  });
}

}  // namespace lattix
