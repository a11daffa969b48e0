#include "Tunk/wire/LattixLibrary.h"

namespace tunk::wire::LattixLibrary {

using namespace lattix::v1;

void Service::registerMethods(ServiceRouter& router) {
  router.addUnary<LattixLibraryRequest, LattixLibraryResponse>(
      Method::Library,
      [this](const auto& request, CallContext& context) { return library(request, context); });
  router.addUnary<LattixDocumentsRequest, LattixDocumentsResponse>(
      Method::Documents,
      [this](const auto& request, CallContext& context) { return documents(request, context); });
  router.addUnary<LattixExportCorpusRequest, LattixExportCorpusResponse>(
      Method::ExportCorpus,
      [this](const auto& request, CallContext& context) { return exportCorpus(request, context); });
}

UnaryResponse<LattixLibraryResponse> Client::library(const ClientRequest<LattixLibraryRequest>& request,
                                                     const CallOptions& options) const {
  return client_.unary(Method::Library, request, options);
}

LattixLibraryResponse Client::library(const LattixLibraryRequest& request, const Metadata& metadata,
                                      const CallOptions& options) const {
  return client_.unary(Method::Library, request, metadata, options);
}

UnaryResponse<LattixDocumentsResponse> Client::documents(const ClientRequest<LattixDocumentsRequest>& request,
                                                         const CallOptions& options) const {
  return client_.unary(Method::Documents, request, options);
}

LattixDocumentsResponse Client::documents(const LattixDocumentsRequest& request, const Metadata& metadata,
                                          const CallOptions& options) const {
  return client_.unary(Method::Documents, request, metadata, options);
}

UnaryResponse<LattixExportCorpusResponse> Client::exportCorpus(
    const ClientRequest<LattixExportCorpusRequest>& request, const CallOptions& options) const {
  return client_.unary(Method::ExportCorpus, request, options);
}

LattixExportCorpusResponse Client::exportCorpus(const LattixExportCorpusRequest& request,
                                                const Metadata& metadata, const CallOptions& options) const {
  return client_.unary(Method::ExportCorpus, request, metadata, options);
}

}  // namespace tunk::wire::LattixLibrary
