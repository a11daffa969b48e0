// Services that record each call they receive and answer with a response that
// names the operation that answered (in unknown field 99).
#pragma once

#include <google/protobuf/unknown_field_set.h>

#include <mutex>
#include <string>
#include <vector>

#include "Tunk/wire/FleetLoRA.h"
#include "Tunk/wire/LattixGraph.h"
#include "Tunk/wire/LattixLibrary.h"
#include "Tunk/wire/LattixQuery.h"
#include "Tunk/wire/LattixRegistration.h"
#include "Tunk/wire/LattixUpdate.h"

namespace tunk::wire::testing {

inline constexpr int kAnsweredByField = 99;

// The operation named in a response's unknown field 99, or "".
std::string answeredBy(const google::protobuf::Message& response);

struct ReceivedCall {
  std::string operation;
  std::string requestBytes;
  std::string caller;  // the "x-caller" request metadata
};

// What the services received, in order. Thread-safe.
class CallLog {
 public:
  template <class Response>
  Response answer(const std::string& operation, const google::protobuf::Message& request,
                  CallContext& context) {
    std::string caller;
    auto entry = context.client_metadata().find("x-caller");
    if (entry != context.client_metadata().end()) caller.assign(entry->second.data(), entry->second.size());
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({operation, request.SerializeAsString(), caller});
    }
    Response response;
    response.GetReflection()->MutableUnknownFields(&response)->AddLengthDelimited(kAnsweredByField,
                                                                                  operation);
    return response;
  }

  std::vector<ReceivedCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ReceivedCall> calls_;
};

class RecordingQuery final : public LattixQuery::Service {
 public:
  explicit RecordingQuery(CallLog& log) : log_(log) {}
  lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& r, CallContext& c) override;
  lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& r, CallContext& c) override;
  lattix::v1::LattixRemoveResponse remove(const lattix::v1::LattixRemoveRequest& r, CallContext& c) override;

 private:
  CallLog& log_;
};

class RecordingUpdate final : public LattixUpdate::Service {
 public:
  explicit RecordingUpdate(CallLog& log) : log_(log) {}
  lattix::v1::LattixUpdateGroupResponse updateGroup(const lattix::v1::LattixUpdateGroupRequest& r,
                                                    CallContext& c) override;
  lattix::v1::LattixUpdateDocumentResponse updateDocument(const lattix::v1::LattixUpdateDocumentRequest& r,
                                                          CallContext& c) override;
  lattix::v1::LattixStatsResponse stats(const lattix::v1::LattixStatsRequest& r, CallContext& c) override;
  lattix::v1::LattixRemoveGroupsResponse removeGroups(const lattix::v1::LattixRemoveGroupsRequest& r,
                                                      CallContext& c) override;

 private:
  CallLog& log_;
};

class RecordingLibrary final : public LattixLibrary::Service {
 public:
  explicit RecordingLibrary(CallLog& log) : log_(log) {}
  lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& r,
                                            CallContext& c) override;
  lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& r,
                                                CallContext& c) override;
  lattix::v1::LattixExportCorpusResponse exportCorpus(const lattix::v1::LattixExportCorpusRequest& r,
                                                      CallContext& c) override;

 private:
  CallLog& log_;
};

class RecordingGraph final : public LattixGraph::Service {
 public:
  explicit RecordingGraph(CallLog& log) : log_(log) {}
  lattix::v1::LattixGraphQueryResponse query(const lattix::v1::LattixGraphQueryRequest& r,
                                             CallContext& c) override;

 private:
  CallLog& log_;
};

// Answers pings with pongs carrying the ping's correlation id, and every
// other envelope with an empty envelope of the same correlation id.
class RecordingRegistration final : public LattixRegistration::Service {
 public:
  explicit RecordingRegistration(CallLog& log) : log_(log) {}
  lattix::v1::RegisterResponse registerNode(const lattix::v1::RegisterRequest& r, CallContext& c) override;
  lattix::v1::HeartbeatResponse heartbeat(const lattix::v1::HeartbeatRequest& r, CallContext& c) override;
  lattix::v1::AvailabilityUpdateResponse updateAvailability(const lattix::v1::AvailabilityUpdateRequest& r,
                                                            CallContext& c) override;
  void session(RequestReader<lattix::v1::LattixSessionMessage>& requests,
               ResponseWriter<lattix::v1::LattixSessionMessage>& responses, CallContext& c) override;

 private:
  CallLog& log_;
};

// Trains by reporting one progress message per training pair.
class RecordingFleet final : public FleetLoRA::Service {
 public:
  explicit RecordingFleet(CallLog& log) : log_(log) {}
  fleet::v1::ListAdaptersResponse listAdapters(const fleet::v1::ListAdaptersRequest& r,
                                               CallContext& c) override;
  fleet::v1::LoRASlot adapterStatus(const fleet::v1::AdapterStatusRequest& r, CallContext& c) override;
  void train(const fleet::v1::TrainRequest& r, ResponseWriter<fleet::v1::TrainProgress>& progress,
             CallContext& c) override;
  fleet::v1::CompleteResponse complete(const fleet::v1::CompleteRequest& r, CallContext& c) override;

 private:
  CallLog& log_;
};

// Every service of both packages, recording into one log.
struct AllServices {
  CallLog log;
  RecordingRegistration registration{log};
  RecordingQuery query{log};
  RecordingUpdate update{log};
  RecordingLibrary library{log};
  RecordingGraph graph{log};
  RecordingFleet fleet{log};

  void registerAll(ServiceRouter& router);
};

}  // namespace tunk::wire::testing
