// The lattix.v1.LattixLibrary service: library pages, document contents and
// corpus exports, served by every memory service and called by the apps.
#pragma once

#include <array>

#include "Tunk/wire/ClientCalls.h"
#include "Tunk/wire/ServiceRouter.h"
#include "proto/lattix/v1/library.pb.h"

namespace tunk::wire::LattixLibrary {

inline constexpr ServiceDescriptor descriptor{"lattix.v1.LattixLibrary"};

namespace Method {
inline constexpr TypedMethod<lattix::v1::LattixLibraryRequest, lattix::v1::LattixLibraryResponse> Library{
    {descriptor.fullName, "Library"}};
inline constexpr TypedMethod<lattix::v1::LattixDocumentsRequest, lattix::v1::LattixDocumentsResponse>
    Documents{{descriptor.fullName, "Documents"}};
inline constexpr TypedMethod<lattix::v1::LattixExportCorpusRequest, lattix::v1::LattixExportCorpusResponse>
    ExportCorpus{{descriptor.fullName, "ExportCorpus"}};
inline constexpr std::array descriptors{Library.descriptor, Documents.descriptor, ExportCorpus.descriptor};
}  // namespace Method

// The server side. An implementation answers each call from the request and
// its context (request metadata included) or throws RpcError to end the call
// with that status. Operations may run concurrently, each on its own thread.
class Service {
 public:
  virtual ~Service() = default;

  virtual lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& request,
                                                    CallContext& context) = 0;
  virtual lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& request,
                                                        CallContext& context) = 0;
  virtual lattix::v1::LattixExportCorpusResponse exportCorpus(
      const lattix::v1::LattixExportCorpusRequest& request, CallContext& context) = 0;

  // Routes Library, Documents and ExportCorpus, in that order, to this service.
  // The service must outlive the router's server.
  void registerMethods(ServiceRouter& router);
};

// The client side, over a channel that the caller made and keeps. Each unary
// method has two forms: one answers the whole response (status, message,
// metadata) and never throws for a failed call; the other returns the answer
// or throws RpcError with the call's status. Safe to share between threads.
class Client {
 public:
  explicit Client(std::shared_ptr<grpc::ChannelInterface> channel) : client_(std::move(channel)) {}

  UnaryResponse<lattix::v1::LattixLibraryResponse> library(
      const ClientRequest<lattix::v1::LattixLibraryRequest>& request, const CallOptions& options = {}) const;
  lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& request,
                                            const Metadata& metadata = {},
                                            const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::LattixDocumentsResponse> documents(
      const ClientRequest<lattix::v1::LattixDocumentsRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& request,
                                                const Metadata& metadata = {},
                                                const CallOptions& options = {}) const;

  UnaryResponse<lattix::v1::LattixExportCorpusResponse> exportCorpus(
      const ClientRequest<lattix::v1::LattixExportCorpusRequest>& request,
      const CallOptions& options = {}) const;
  lattix::v1::LattixExportCorpusResponse exportCorpus(const lattix::v1::LattixExportCorpusRequest& request,
                                                      const Metadata& metadata = {},
                                                      const CallOptions& options = {}) const;

 private:
  ServiceClient client_;
};

}  // namespace tunk::wire::LattixLibrary
