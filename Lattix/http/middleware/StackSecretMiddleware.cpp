#include "Lattix/http/middleware/StackSecretMiddleware.h"

#include "Kyr/trust/StackSecret.h"
#include "Lattix/http/routes/LattixRequestContext.h"
#include "http/server/HttpError.h"

namespace lattix {

const std::set<std::string, std::less<>>& StackSecretMiddleware::publicReads() {
  static const std::set<std::string, std::less<>> paths{"/v1/search"};
  return paths;
}

http::server::Response StackSecretMiddleware::handle(const http::server::Request& request,
                                                     http::server::Context& context,
                                                     const http::server::Next& next) const {
  if (request.path == healthPath) return next(request, context);

  const auto presented = request.headers.get(kyr::StackSecret::headerName);
  if (mode_.isLocal() && !presented && request.method == "POST" && publicReads().contains(request.path)) {
    LattixRequestContext::in(context).publicReader = true;
    return next(request, context);
  }

  const auto admission = mode_.admit(request.authority(), presented, context.peer().address);
  switch (admission.kind()) {
    case kyr::StackAdmission::Kind::notLoopback:
      throw http::server::HttpError(421, "This server answers on loopback only");
    case kyr::StackAdmission::Kind::badSecret:
      throw http::server::HttpError(401, "Missing or wrong X-Morvane-Secret");
    case kyr::StackAdmission::Kind::admitted:
      break;
  }
  LattixRequestContext::in(context).callerIdentity = admission.identity();
  return next(request, context);
}

http::server::Middleware StackSecretMiddleware::middleware() const {
  return [gate = *this](const http::server::Request& request, http::server::Context& context,
                        const http::server::Next& next) { return gate.handle(request, context, next); };
}

}  // namespace lattix
