// The memory node's gRPC server over real loopback gRPC: all four services
// answer, the stack-secret gate admits only known secrets on a shared stack,
// the transport takes large and gzip-compressed requests up to its limit,
// and a port another server holds ends serving with a logged failure.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "Lattix/grpc/LattixGrpcServer.h"
#include "Lattix/testing/CapturedLog.h"
#include "Lattix/testing/EchoServices.h"
#include "Tunk/wire/LattixGraph.h"
#include "Tunk/wire/LattixLibrary.h"
#include "Tunk/wire/LattixQuery.h"
#include "Tunk/wire/LattixUpdate.h"

namespace lattix {
namespace {

using lattix::testing::CapturedLog;
using grpc_testing::EchoServices;

// The structured event lines a logger wrote to its file.
class EventFile {
 public:
  EventFile() : file_(std::tmpfile()) {}
  ~EventFile() { std::fclose(file_); }
  EventFile(const EventFile&) = delete;
  EventFile& operator=(const EventFile&) = delete;

  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

class GrpcServerTest : public ::testing::Test {
 protected:
  void serve(const kyr::StackMode& stack, int port = 0) {
    services = std::make_unique<EchoServices>(LaneResolver(stack, grpc_testing::notesLanes()));
    server = std::make_unique<LattixGrpcServer>([this] { failures++; });
    server->start(services->set(), "127.0.0.1", port, stack, LattixLogger(log.logger(), events.get()));
    const auto bound = server->waitUntilListening();
    ASSERT_TRUE(bound.has_value());
    this->port = *bound;
  }

  std::shared_ptr<grpc::Channel> channel(const grpc::ChannelArguments& arguments = {}) const {
    return grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(),
                                     arguments);
  }

  CapturedLog log;
  EventFile events;
  std::atomic<int> failures{0};
  std::unique_ptr<EchoServices> services;
  std::unique_ptr<LattixGrpcServer> server;
  int port = 0;
};

TEST_F(GrpcServerTest, OpenStackServesEveryCallerOnAllFourServices) {
  serve(kyr::StackMode::open());
  const auto link = channel();

  v1::LattixSearchRequest search;
  search.set_query_text("harbour");
  const auto found = tunk::wire::LattixQuery::Client(link).search(search);
  ASSERT_EQ(found.results_size(), 1);
  EXPECT_EQ(found.results(0).text(), "harbour");

  v1::LattixLibraryRequest library;
  library.set_owner_id("ann");
  EXPECT_EQ(tunk::wire::LattixLibrary::Client(link).library(library).groups(1).owner_id(), "ann");

  v1::LattixGraphQueryRequest graph;
  graph.set_entity("tide");
  EXPECT_EQ(tunk::wire::LattixGraph::Client(link).query(graph).entities(0).name(), "tide");

  EXPECT_EQ(tunk::wire::LattixUpdate::Client(link).stats(v1::LattixStatsRequest{}).document_count(), 7);

  // The lane of a direct call comes from the call, never from the request.
  EXPECT_EQ(services->scopes(), std::vector<std::string>(4, "lane:"));
  EXPECT_EQ(log.lines().front(), "info gRPC server listening on 127.0.0.1:0 service=Start-up");
  EXPECT_NE(events.text().find(R"("msg":"gRPC server listening on 127.0.0.1:0")"), std::string::npos);
  EXPECT_NE(events.text().find(R"("event":"LattixGRPCServer")"), std::string::npos);
}

TEST_F(GrpcServerTest, SharedStackAdmitsOnlyCallsWithAKnownSecret) {
  serve(grpc_testing::sharedStack());
  const tunk::wire::LattixUpdate::Client update(channel());

  struct Case {
    std::string name;
    tunk::wire::Metadata metadata;
    grpc::StatusCode code;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"no secret", {}, grpc::StatusCode::UNAUTHENTICATED, "Missing or unknown x-morvane-secret"},
      {"unknown secret", {{"x-morvane-secret", std::string(64, 'x')}}, grpc::StatusCode::UNAUTHENTICATED,
       "Missing or unknown x-morvane-secret"},
      {"app secret", {{"x-morvane-secret", grpc_testing::kNaloSecret}}, grpc::StatusCode::OK, "g1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v1::LattixUpdateGroupRequest request;
    request.set_group_id("g1");
    request.set_lane("someone-elses");
    const auto response = update.updateGroup({request, c.metadata});
    EXPECT_EQ(response.status.error_code(), c.code);
    if (c.code == grpc::StatusCode::OK) {
      EXPECT_EQ(response.message.group_id(), c.answer);
    } else {
      EXPECT_EQ(response.status.error_message(), c.answer);
    }
  }
  // Only the admitted call reached the service, in the app's own lane.
  EXPECT_EQ(services->scopes(), std::vector<std::string>{"lane:notes"});
}

TEST_F(GrpcServerTest, AcceptsLargeAndGzipRequestsUpToTheLimit) {
  serve(kyr::StackMode::open());
  // The answers echo the query, so the client takes large answers too.
  grpc::ChannelArguments unlimited;
  unlimited.SetMaxReceiveMessageSize(-1);
  grpc::ChannelArguments gzip = unlimited;
  gzip.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  const tunk::wire::LattixQuery::Client compressed(channel(gzip));
  const tunk::wire::LattixQuery::Client plain(channel(unlimited));

  // Past the runtime's 4 MiB default, compressed and not.
  v1::LattixSearchRequest large;
  large.set_query_text(std::string(8 << 20, 'q'));
  EXPECT_EQ(compressed.search(large).results(0).text().size(), large.query_text().size());
  EXPECT_EQ(plain.search(large).results(0).text().size(), large.query_text().size());

  v1::LattixSearchRequest oversized;
  oversized.set_query_text(std::string(LattixGrpcServer::maxRequestBytes, 'q'));
  const auto refused = plain.search({oversized, {}});
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(services->scopes().size(), 2u);
}

TEST_F(GrpcServerTest, APortAnotherServerHoldsEndsServingWithALoggedFailure) {
  serve(kyr::StackMode::open());

  CapturedLog secondLog;
  EventFile secondEvents;
  std::atomic<int> secondFailures{0};
  LattixGrpcServer second([&] { secondFailures++; });
  second.start(services->set(), "127.0.0.1", port, kyr::StackMode::open(),
               LattixLogger(secondLog.logger(), secondEvents.get()));

  EXPECT_FALSE(second.waitUntilListening().has_value());
  EXPECT_EQ(secondFailures, 1);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(secondLog.lines(), (std::vector<std::string>{
                                   "info gRPC server listening on " + address + " service=Start-up",
                                   "error gRPC server on " + address +
                                       " failed: the address could not be bound service=Start-up"}));
  const std::string lines = secondEvents.text();
  const auto listening = lines.find(R"("level":"info")");
  const auto failed = lines.find(R"("level":"error")");
  ASSERT_NE(listening, std::string::npos);
  ASSERT_NE(failed, std::string::npos);
  EXPECT_LT(listening, failed);
  EXPECT_NE(lines.find(R"("service":"Start-up")"), std::string::npos);

  // The first server still serves.
  EXPECT_EQ(tunk::wire::LattixUpdate::Client(channel()).stats(v1::LattixStatsRequest{}).group_count(), 3);
  EXPECT_EQ(failures, 0);
}

TEST_F(GrpcServerTest, ShutdownEndsServing) {
  serve(kyr::StackMode::open());
  server->shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1));

  const auto response = tunk::wire::LattixUpdate::Client(channel()).stats(
      {v1::LattixStatsRequest{}, {}}, tunk::wire::CallOptions::withTimeout(std::chrono::seconds(2)));
  EXPECT_EQ(response.status.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_FALSE(server->waitUntilListening().has_value());
}

}  // namespace
}  // namespace lattix
