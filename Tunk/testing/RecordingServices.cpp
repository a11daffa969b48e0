#include "Tunk/testing/RecordingServices.h"

namespace tunk::wire::testing {

std::string answeredBy(const google::protobuf::Message& response) {
  const auto& unknown = response.GetReflection()->GetUnknownFields(response);
  for (int i = 0; i < unknown.field_count(); ++i) {
    if (unknown.field(i).number() == kAnsweredByField) return unknown.field(i).length_delimited();
  }
  return "";
}

lattix::v1::LattixSearchResponse RecordingQuery::search(const lattix::v1::LattixSearchRequest& r, CallContext& c) {
  return log_.answer<lattix::v1::LattixSearchResponse>("search", r, c);
}

lattix::v1::LattixIndexResponse RecordingQuery::index(const lattix::v1::LattixIndexRequest& r, CallContext& c) {
  return log_.answer<lattix::v1::LattixIndexResponse>("index", r, c);
}

lattix::v1::LattixRemoveResponse RecordingQuery::remove(const lattix::v1::LattixRemoveRequest& r, CallContext& c) {
  return log_.answer<lattix::v1::LattixRemoveResponse>("remove", r, c);
}

lattix::v1::LattixUpdateGroupResponse RecordingUpdate::updateGroup(const lattix::v1::LattixUpdateGroupRequest& r,
                                                  CallContext& c) {
  return log_.answer<lattix::v1::LattixUpdateGroupResponse>("updateGroup", r, c);
}

lattix::v1::LattixUpdateDocumentResponse RecordingUpdate::updateDocument(const lattix::v1::LattixUpdateDocumentRequest& r,
                                                        CallContext& c) {
  return log_.answer<lattix::v1::LattixUpdateDocumentResponse>("updateDocument", r, c);
}

lattix::v1::LattixStatsResponse RecordingUpdate::stats(const lattix::v1::LattixStatsRequest& r, CallContext& c) {
  return log_.answer<lattix::v1::LattixStatsResponse>("stats", r, c);
}

lattix::v1::LattixRemoveGroupsResponse RecordingUpdate::removeGroups(const lattix::v1::LattixRemoveGroupsRequest& r,
                                                    CallContext& c) {
  return log_.answer<lattix::v1::LattixRemoveGroupsResponse>("removeGroups", r, c);
}

lattix::v1::LattixLibraryResponse RecordingLibrary::library(const lattix::v1::LattixLibraryRequest& r,
                                          CallContext& c) {
  return log_.answer<lattix::v1::LattixLibraryResponse>("library", r, c);
}

lattix::v1::LattixDocumentsResponse RecordingLibrary::documents(const lattix::v1::LattixDocumentsRequest& r,
                                              CallContext& c) {
  return log_.answer<lattix::v1::LattixDocumentsResponse>("documents", r, c);
}

lattix::v1::LattixExportCorpusResponse RecordingLibrary::exportCorpus(const lattix::v1::LattixExportCorpusRequest& r,
                                                    CallContext& c) {
  return log_.answer<lattix::v1::LattixExportCorpusResponse>("exportCorpus", r, c);
}

lattix::v1::LattixGraphQueryResponse RecordingGraph::query(const lattix::v1::LattixGraphQueryRequest& r,
                                           CallContext& c) {
  return log_.answer<lattix::v1::LattixGraphQueryResponse>("query", r, c);
}

lattix::v1::RegisterResponse RecordingRegistration::registerNode(const lattix::v1::RegisterRequest& r, CallContext& c) {
  return log_.answer<lattix::v1::RegisterResponse>("register", r, c);
}

lattix::v1::HeartbeatResponse RecordingRegistration::heartbeat(const lattix::v1::HeartbeatRequest& r, CallContext& c) {
  return log_.answer<lattix::v1::HeartbeatResponse>("heartbeat", r, c);
}

lattix::v1::AvailabilityUpdateResponse RecordingRegistration::updateAvailability(const lattix::v1::AvailabilityUpdateRequest& r,
                                                          CallContext& c) {
  return log_.answer<lattix::v1::AvailabilityUpdateResponse>("updateAvailability", r, c);
}

void RecordingRegistration::session(RequestReader<lattix::v1::LattixSessionMessage>& requests,
             ResponseWriter<lattix::v1::LattixSessionMessage>& responses, CallContext& c) {
  while (auto envelope = requests.read()) {
    lattix::v1::LattixSessionMessage answer;
    answer.set_correlation_id(envelope->correlation_id());
    if (envelope->has_ping()) answer.mutable_pong();
    log_.answer<lattix::v1::LattixSessionPong>("session", *envelope, c);
    responses.write(answer);
  }
}

fleet::v1::ListAdaptersResponse RecordingFleet::listAdapters(const fleet::v1::ListAdaptersRequest& r,
                                             CallContext& c) {
  return log_.answer<fleet::v1::ListAdaptersResponse>("listAdapters", r, c);
}

fleet::v1::LoRASlot RecordingFleet::adapterStatus(const fleet::v1::AdapterStatusRequest& r, CallContext& c) {
  return log_.answer<fleet::v1::LoRASlot>("adapterStatus", r, c);
}

void RecordingFleet::train(const fleet::v1::TrainRequest& r, ResponseWriter<fleet::v1::TrainProgress>& progress,
           CallContext& c) {
  log_.answer<fleet::v1::TrainProgress>("train", r, c);
  for (int i = 0; i < r.pairs_size(); ++i) {
    fleet::v1::TrainProgress step;
    step.set_iteration(i + 1);
    progress.write(step);
  }
}

fleet::v1::CompleteResponse RecordingFleet::complete(const fleet::v1::CompleteRequest& r, CallContext& c) {
  return log_.answer<fleet::v1::CompleteResponse>("complete", r, c);
}

void AllServices::registerAll(ServiceRouter& router) {
  registration.registerMethods(router);
  query.registerMethods(router);
  update.registerMethods(router);
  library.registerMethods(router);
  graph.registerMethods(router);
  fleet.registerMethods(router);
}

}  // namespace tunk::wire::testing
