#include "Quib/routes/StackSecretGate.h"

#include "Kyr/trust/StackSecret.h"
#include "Quib/routes/QuibRequestContext.h"
#include "http/server/Cors.h"
#include "http/server/HttpError.h"

namespace quib {
namespace {

http::server::Middleware openFront() {
  http::server::CorsOptions options;
  options.allowedHeaders = {"Accept", "Authorization", "Content-Type", "Origin", "User-Agent", "X-Requested-With"};
  options.allowedMethods = {"GET", "POST", "DELETE", "OPTIONS"};
  options.allowCredentials = false;
  return http::server::cors(std::move(options));
}

}  // namespace

http::server::Middleware StackSecretGate::middleware(kyr::StackMode mode) {
  if (!mode.isLocal()) return openFront();
  return [mode = std::move(mode)](const http::server::Request& request, http::server::Context& context,
                                  const http::server::Next& next) {
    if (request.path == healthPath) return next(request, context);
    const auto admission = mode.admit(request.authority(), request.headers.get(kyr::StackSecret::headerName),
                                      context.peer().address);
    switch (admission.kind()) {
      case kyr::StackAdmission::Kind::notLoopback:
        throw http::server::HttpError(421, "This server answers on loopback only");
      case kyr::StackAdmission::Kind::badSecret:
        throw http::server::HttpError(401, "Missing or wrong X-Morvane-Secret");
      case kyr::StackAdmission::Kind::admitted:
        break;
    }
    auto& quibContext = QuibRequestContext::in(context);
    quibContext.callerIdentity = admission.identity();
    if (admission.identity()) quibContext.callerApp = admission.identity()->app();
    return next(request, context);
  };
}

}  // namespace quib
