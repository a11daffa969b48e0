#include "Lattix/http/middleware/LoopbackAuthority.h"

#include "Kyr/trust/StackSecret.h"
#include "http/server/HttpError.h"

namespace lattix {

http::server::Middleware loopbackAuthorityOnly() {
  return [](const http::server::Request& request, http::server::Context& context, const http::server::Next& next) {
    if (!kyr::StackSecret::isLoopbackAuthority(request.authority())) {
      throw http::server::HttpError(421, "This server answers on loopback only");
    }
    return next(request, context);
  };
}

}  // namespace lattix
