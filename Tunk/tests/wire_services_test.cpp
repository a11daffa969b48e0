// The gRPC services end to end: a real server on a loopback port, the
// stack's clients, every method routed to its operation.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <functional>

#include "Tunk/testing/LoopbackServer.h"
#include "Tunk/testing/RecordingServices.h"
#include "Tunk/wire/MessageEquality.h"
#include "proto/lattix/v1/query.grpc.pb.h"

namespace tunk::wire {
namespace {

using namespace lattix::v1;
using testing::AllServices;
using testing::answeredBy;
using testing::LoopbackServer;

class WireServices : public ::testing::Test {
 protected:
  AllServices services;
  LoopbackServer server{[this](ServiceRouter& router) { services.registerAll(router); }};
  std::shared_ptr<grpc::Channel> channel = server.channel();
};

TEST_F(WireServices, RoutesEveryMethodInTheOrderOfEachServicesList) {
  std::vector<std::string> paths;
  for (const MethodDescriptor& method : server.router().methods()) paths.push_back(method.path());
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "/lattix.v1.LattixRegistration/Register",
                       "/lattix.v1.LattixRegistration/Heartbeat",
                       "/lattix.v1.LattixRegistration/UpdateAvailability",
                       "/lattix.v1.LattixRegistration/Session",
                       "/lattix.v1.LattixQuery/Search",
                       "/lattix.v1.LattixQuery/Index",
                       "/lattix.v1.LattixQuery/Remove",
                       "/lattix.v1.LattixUpdate/UpdateGroup",
                       "/lattix.v1.LattixUpdate/UpdateDocument",
                       "/lattix.v1.LattixUpdate/Stats",
                       "/lattix.v1.LattixUpdate/RemoveGroups",
                       "/lattix.v1.LattixLibrary/Library",
                       "/lattix.v1.LattixLibrary/Documents",
                       "/lattix.v1.LattixLibrary/ExportCorpus",
                       "/lattix.v1.LattixGraph/Query",
                       "/fleet.v1.FleetLoRA/ListAdapters",
                       "/fleet.v1.FleetLoRA/AdapterStatus",
                       "/fleet.v1.FleetLoRA/Train",
                       "/fleet.v1.FleetLoRA/Complete",
                   }));
}

TEST_F(WireServices, EveryUnaryMethodReachesItsOperationWithRequestAndMetadata) {
  LattixRegistration::Client registration(channel);
  LattixQuery::Client query(channel);
  LattixUpdate::Client update(channel);
  LattixLibrary::Client library(channel);
  LattixGraph::Client graph(channel);
  FleetLoRA::Client fleet(channel);
  const Metadata metadata{{"x-caller", "test-app"}};

  // Each call sends a request with one distinctive field; the log shows which
  // operation received which bytes.
  struct Call {
    std::string operation;
    std::function<std::string(std::string&)> perform;  // sets the sent bytes, returns the answering op
  };
  const auto send = [&](auto request, auto&& call) {
    return [request, call](std::string& sent) {
      sent = request.SerializeAsString();
      return answeredBy(call(request));
    };
  };
  RegisterRequest registerRequest;
  registerRequest.set_host("127.0.0.1");
  HeartbeatRequest heartbeat;
  heartbeat.set_lattix_id("node");
  AvailabilityUpdateRequest availability;
  availability.set_accepting_storage(true);
  LattixSearchRequest search;
  search.set_query_text("abc");
  search.add_query_embedding(-2.5f);
  LattixIndexRequest index;
  index.add_items()->add_texts("text");
  LattixUpdateGroupRequest updateGroup;
  updateGroup.set_group_id("g");
  LattixUpdateDocumentRequest updateDocument;
  updateDocument.set_document_id("d");
  LattixStatsRequest stats;
  stats.set_lane("alpha");
  LattixRemoveGroupsRequest removeGroups;
  removeGroups.add_group_ids("g");
  LattixLibraryRequest libraryRequest;
  libraryRequest.set_limit(-1);
  LattixDocumentsRequest documents;
  documents.add_document_ids("d");
  LattixExportCorpusRequest exportCorpus;
  exportCorpus.set_document_id_prefix("p");
  LattixGraphQueryRequest graphQuery;
  graphQuery.set_hops(7);
  fleet::v1::ListAdaptersRequest listAdapters;
  listAdapters.set_lattix_id("node");
  fleet::v1::AdapterStatusRequest adapterStatus;
  adapterStatus.set_ability_id("ability");
  fleet::v1::CompleteRequest complete;
  complete.set_input_json("{}");

  const Call calls[] = {
      {"register",
       send(registerRequest, [&](const auto& r) { return registration.registerNode(r, metadata); })},
      {"heartbeat", send(heartbeat, [&](const auto& r) { return registration.heartbeat(r, metadata); })},
      {"updateAvailability",
       send(availability, [&](const auto& r) { return registration.updateAvailability(r, metadata); })},
      {"search", send(search, [&](const auto& r) { return query.search(r, metadata); })},
      {"index", send(index, [&](const auto& r) { return query.index(r, metadata); })},
      {"updateGroup", send(updateGroup, [&](const auto& r) { return update.updateGroup(r, metadata); })},
      {"updateDocument",
       send(updateDocument, [&](const auto& r) { return update.updateDocument(r, metadata); })},
      {"stats", send(stats, [&](const auto& r) { return update.stats(r, metadata); })},
      {"removeGroups", send(removeGroups, [&](const auto& r) { return update.removeGroups(r, metadata); })},
      {"library", send(libraryRequest, [&](const auto& r) { return library.library(r, metadata); })},
      {"documents", send(documents, [&](const auto& r) { return library.documents(r, metadata); })},
      {"exportCorpus", send(exportCorpus, [&](const auto& r) { return library.exportCorpus(r, metadata); })},
      {"query", send(graphQuery, [&](const auto& r) { return graph.query(r, metadata); })},
      {"listAdapters", send(listAdapters, [&](const auto& r) { return fleet.listAdapters(r, metadata); })},
      {"adapterStatus", send(adapterStatus, [&](const auto& r) { return fleet.adapterStatus(r, metadata); })},
      {"complete", send(complete, [&](const auto& r) { return fleet.complete(r, metadata); })},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.operation);
    std::string sent;
    EXPECT_EQ(call.perform(sent), call.operation);
    const auto received = services.log.calls();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().operation, call.operation);
    EXPECT_EQ(received.back().requestBytes, sent);
    EXPECT_EQ(received.back().caller, "test-app");
  }
  EXPECT_EQ(services.log.calls().size(), std::size(calls));
}

TEST_F(WireServices, RemoveSendsOnlyExplicitOrders) {
  LattixQuery::Client query(channel);
  EXPECT_EQ(answeredBy(query.remove(RemoveOrder::documents("owner", {"d1", "d2"}, "alpha"))), "remove");
  EXPECT_EQ(answeredBy(query.remove(RemoveOrder::everyDocument("owner"))), "remove");
  const auto received = services.log.calls();
  ASSERT_EQ(received.size(), 2u);
  LattixRemoveRequest everything;
  ASSERT_TRUE(everything.ParseFromString(received[1].requestBytes));
  EXPECT_EQ(everything.owner_id(), "owner");
  EXPECT_TRUE(everything.document_ids().empty());

  EXPECT_THROW(RemoveOrder::documents("owner", {}), std::invalid_argument);
  EXPECT_THROW(RemoveOrder::everyDocument(""), std::invalid_argument);
}

TEST_F(WireServices, UnaryAnswersCarryNoMetadataOfTheLayersOwn) {
  LattixGraph::Client graph(channel);
  const UnaryResponse<LattixGraphQueryResponse> response = graph.query({LattixGraphQueryRequest(), {}});
  ASSERT_TRUE(response.status.ok()) << response.status.error_message();
  EXPECT_EQ(answeredBy(response.message), "query");
  EXPECT_TRUE(response.initialMetadata.empty());
  EXPECT_TRUE(response.trailingMetadata.empty());
}

TEST_F(WireServices, SessionCarriesEnvelopesBothWays) {
  LattixRegistration::Client registration(channel);
  auto session = registration.session({{"x-caller", "node"}});
  LattixSessionMessage ping;
  ping.set_lattix_id("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  ping.mutable_ping();
  LattixSessionMessage request;
  request.set_correlation_id("C-2");
  request.mutable_stats_request()->set_lane("alpha");
  ASSERT_TRUE(session->write(ping));
  ASSERT_TRUE(session->write(request));

  const auto pong = session->read();
  ASSERT_TRUE(pong);
  EXPECT_TRUE(pong->has_pong());
  EXPECT_TRUE(pong->lattix_id().empty());
  const auto answer = session->read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->correlation_id(), "C-2");

  session->writesDone();
  EXPECT_FALSE(session->read());
  EXPECT_TRUE(session->finish().ok());
  const auto received = services.log.calls();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].caller, "node");
  EXPECT_EQ(received[1].requestBytes, request.SerializeAsString());
}

TEST_F(WireServices, TrainStreamsAnyNumberOfProgressMessages) {
  FleetLoRA::Client fleet(channel);
  for (int pairs : {0, 3}) {
    SCOPED_TRACE(pairs);
    fleet::v1::TrainRequest request;
    for (int i = 0; i < pairs; ++i) request.add_pairs()->set_input_json("{}");
    auto progress = fleet.train(request);
    int seen = 0;
    while (auto step = progress->read()) EXPECT_EQ(step->iteration(), ++seen);
    EXPECT_EQ(seen, pairs);
    EXPECT_TRUE(progress->finish().ok());
  }
}

TEST_F(WireServices, StockGeneratedStubsInteroperate) {
  auto stub = lattix::v1::LattixQuery::NewStub(channel);
  grpc::ClientContext context;
  LattixSearchRequest request;
  request.set_top_k(-1);
  LattixSearchResponse response;
  ASSERT_TRUE(stub->Search(&context, request, &response).ok());
  EXPECT_EQ(answeredBy(response), "search");
  EXPECT_EQ(services.log.calls().back().requestBytes, request.SerializeAsString());
}

// The hand-written method lists follow the schema's service definitions.
template <class Request, class Response>
void expectMethodMatchesSchema(const TypedMethod<Request, Response>& method,
                               const google::protobuf::ServiceDescriptor& service, int position) {
  SCOPED_TRACE(method.descriptor.path());
  ASSERT_LT(position, service.method_count());
  const google::protobuf::MethodDescriptor& schema = *service.method(position);
  EXPECT_EQ(method.descriptor.service, service.full_name());
  EXPECT_EQ(method.descriptor.name, schema.name());
  EXPECT_EQ(schema.input_type(), Request::descriptor());
  EXPECT_EQ(schema.output_type(), Response::descriptor());
  const MethodKind kind = schema.client_streaming()   ? MethodKind::bidirectionalStreaming
                          : schema.server_streaming() ? MethodKind::serverStreaming
                                                      : MethodKind::unary;
  EXPECT_EQ(method.descriptor.kind, kind);
}

const google::protobuf::ServiceDescriptor& schemaService(std::string_view name) {
  const auto* service =
      google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(std::string(name));
  if (!service) throw std::runtime_error("no service " + std::string(name));
  return *service;
}

TEST(WireMethods, DescriptorsAgreeWithTheSchema) {
  namespace R = LattixRegistration::Method;
  namespace Q = LattixQuery::Method;
  namespace U = LattixUpdate::Method;
  namespace L = LattixLibrary::Method;
  namespace G = LattixGraph::Method;
  namespace F = FleetLoRA::Method;
  const auto& registration = schemaService(LattixRegistration::descriptor.fullName);
  expectMethodMatchesSchema(R::Register, registration, 0);
  expectMethodMatchesSchema(R::Heartbeat, registration, 1);
  expectMethodMatchesSchema(R::UpdateAvailability, registration, 2);
  expectMethodMatchesSchema(R::Session, registration, 3);
  const auto& query = schemaService(LattixQuery::descriptor.fullName);
  expectMethodMatchesSchema(Q::Search, query, 0);
  expectMethodMatchesSchema(Q::Index, query, 1);
  expectMethodMatchesSchema(Q::Remove, query, 2);
  const auto& update = schemaService(LattixUpdate::descriptor.fullName);
  expectMethodMatchesSchema(U::UpdateGroup, update, 0);
  expectMethodMatchesSchema(U::UpdateDocument, update, 1);
  expectMethodMatchesSchema(U::Stats, update, 2);
  expectMethodMatchesSchema(U::RemoveGroups, update, 3);
  const auto& library = schemaService(LattixLibrary::descriptor.fullName);
  expectMethodMatchesSchema(L::Library, library, 0);
  expectMethodMatchesSchema(L::Documents, library, 1);
  expectMethodMatchesSchema(L::ExportCorpus, library, 2);
  expectMethodMatchesSchema(G::Query, schemaService(LattixGraph::descriptor.fullName), 0);
  const auto& fleet = schemaService(FleetLoRA::descriptor.fullName);
  expectMethodMatchesSchema(F::ListAdapters, fleet, 0);
  expectMethodMatchesSchema(F::AdapterStatus, fleet, 1);
  expectMethodMatchesSchema(F::Train, fleet, 2);
  expectMethodMatchesSchema(F::Complete, fleet, 3);

  EXPECT_EQ(R::descriptors.size(), 4u);
  EXPECT_EQ(Q::descriptors.size(), 3u);
  EXPECT_EQ(U::descriptors.size(), 4u);
  EXPECT_EQ(L::descriptors.size(), 3u);
  EXPECT_EQ(G::descriptors.size(), 1u);
  EXPECT_EQ(F::descriptors.size(), 4u);
  EXPECT_EQ(U::descriptors[3].path(), "/lattix.v1.LattixUpdate/RemoveGroups");
}

}  // namespace
}  // namespace tunk::wire
