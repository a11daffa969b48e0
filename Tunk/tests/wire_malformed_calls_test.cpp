// Calls that break the rules, sent as raw bytes: the statuses and texts both
// sides answer with, and that no operation sees them.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "Tunk/testing/LoopbackServer.h"
#include "Tunk/testing/RecordingServices.h"
#include "Tunk/testing/WireBytes.h"
#include "Tunk/wire/ClientCall.h"

namespace tunk::wire {
namespace {

using namespace lattix::v1;
using testing::AllServices;
using testing::bufferOf;
using testing::bytesFromHex;
using testing::LoopbackServer;

// Sends `requests` raw on `path` and gives the status the call ends with.
grpc::Status rawCall(const std::shared_ptr<grpc::Channel>& channel, std::string_view service,
                     std::string_view method, const std::vector<std::string>& requests) {
  grpc::GenericStub stub(channel);
  ClientCall call(stub, MethodDescriptor{service, method}, {},
                  CallOptions::withTimeout(std::chrono::seconds(20)));
  for (const std::string& request : requests) call.write(bufferOf(request));
  call.writesDone();
  grpc::ByteBuffer answer;
  while (call.read(answer)) {
  }
  return call.finish();
}

TEST(WireMalformedCalls, ServerRefusesThemWithTheStacksStatuses) {
  AllServices services;
  LoopbackServer server([&](ServiceRouter& router) { services.registerAll(router); });
  const std::string search = bytesFromHex("42 03 61 62 63");
  const struct {
    const char* what;
    std::string_view service, method;
    std::vector<std::string> requests;
    grpc::StatusCode code;
    const char* message;
  } cases[] = {
      {"no request", "lattix.v1.LattixQuery", "Search", {}, grpc::StatusCode::INTERNAL, "Empty stream."},
      {"two requests",
       "lattix.v1.LattixQuery",
       "Search",
       {search, search},
       grpc::StatusCode::INTERNAL,
       "Too many messages."},
      {"text that is not UTF-8",
       "lattix.v1.LattixQuery",
       "Search",
       {bytesFromHex("42 02 c3 28")},
       grpc::StatusCode::INVALID_ARGUMENT,
       "Can't deserialize to message of type Lattix_V1_LattixSearchRequest."},
      {"second request malformed",
       "lattix.v1.LattixUpdate",
       "Stats",
       {"", bytesFromHex("0a 05")},
       grpc::StatusCode::INVALID_ARGUMENT,
       "Can't deserialize to message of type Lattix_V1_LattixStatsRequest."},
      {"server-streaming method without its request",
       "fleet.v1.FleetLoRA",
       "Train",
       {},
       grpc::StatusCode::INTERNAL,
       "Empty stream."},
      {"malformed envelope on the session",
       "lattix.v1.LattixRegistration",
       "Session",
       {bytesFromHex("1a 05")},
       grpc::StatusCode::INVALID_ARGUMENT,
       "Can't deserialize to message of type Lattix_V1_LattixSessionMessage."},
      {"remove-all without an owner",
       "lattix.v1.LattixQuery",
       "Remove",
       {bytesFromHex("1a 05 61 6c 70 68 61")},
       grpc::StatusCode::INVALID_ARGUMENT,
       "removing every document needs an owner id"},
      {"method no service routes",
       "lattix.v1.LattixQuery",
       "Explain",
       {search},
       grpc::StatusCode::UNIMPLEMENTED,
       ""},
      {"service not hosted", "lattix.v1.LattixLens", "Search", {search}, grpc::StatusCode::UNIMPLEMENTED, ""},
  };
  for (const auto& call : cases) {
    SCOPED_TRACE(call.what);
    const grpc::Status status = rawCall(server.channel(), call.service, call.method, call.requests);
    EXPECT_EQ(status.error_code(), call.code);
    EXPECT_EQ(status.error_message(), call.message);
  }
  EXPECT_TRUE(services.log.calls().empty()) << services.log.calls().front().operation;
}

// A LattixGraph.Query that answers with the given raw messages.
class RawAnswers {
 public:
  explicit RawAnswers(std::vector<std::string> answers)
      : server_([answers = std::move(answers)](ServiceRouter& router) {
          router.add(LattixGraph::Method::Query.descriptor, [answers](ServerCallStream& call) {
            grpc::ByteBuffer request;
            while (call.read(request)) {
            }
            for (const std::string& answer : answers) call.write(bufferOf(answer));
            return grpc::Status::OK;
          });
        }) {}

  LattixGraph::Client client() const { return LattixGraph::Client(server_.channel()); }

 private:
  LoopbackServer server_;
};

TEST(WireMalformedCalls, ClientRefusesMalformedAnswers) {
  const struct {
    const char* what;
    std::vector<std::string> answers;
    grpc::StatusCode code;
    const char* message;
  } cases[] = {
      {"no answer", {}, grpc::StatusCode::INTERNAL, "Empty stream."},
      {"two answers", {"", ""}, grpc::StatusCode::INTERNAL, "Too many messages."},
      {"answer that does not decode",
       {bytesFromHex("0a 04 0a 02 c3 28")},
       grpc::StatusCode::INVALID_ARGUMENT,
       "Can't deserialize to message of type Lattix_V1_LattixGraphQueryResponse."},
  };
  for (const auto& answer : cases) {
    SCOPED_TRACE(answer.what);
    RawAnswers server(answer.answers);
    try {
      server.client().query(LattixGraphQueryRequest());
      ADD_FAILURE() << "answered";
    } catch (const RpcError& error) {
      EXPECT_EQ(error.code(), answer.code);
      EXPECT_STREQ(error.what(), answer.message);
    }
  }
  EXPECT_TRUE(RawAnswers({bytesFromHex("22 00")}).client().query(LattixGraphQueryRequest()).has_stats());
}

TEST(WireMalformedCalls, ClientDoesNotSendWhatCannotBeDecoded) {
  AllServices services;
  LoopbackServer server([&](ServiceRouter& router) { services.registerAll(router); });
  LattixQuery::Client query(server.channel());
  LattixSearchRequest request;
  request.set_query_text("\xff");
  const UnaryResponse<LattixSearchResponse> response = query.search({request, {}});
  EXPECT_EQ(response.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(response.status.error_message(),
            "Can't serialize message of type Lattix_V1_LattixSearchRequest.");
  EXPECT_TRUE(services.log.calls().empty());
}

// Operations end calls with the status they throw; nothing in between
// changes it.
class ScriptedGraph final : public LattixGraph::Service {
 public:
  explicit ScriptedGraph(std::function<LattixGraphQueryResponse()> answer) : answer_(std::move(answer)) {}
  LattixGraphQueryResponse query(const LattixGraphQueryRequest&, CallContext& context) override {
    context.AddTrailingMetadata("x-reason", "lane");
    return answer_();
  }

 private:
  std::function<LattixGraphQueryResponse()> answer_;
};

TEST(WireMalformedCalls, ErrorsOfOperationsReachTheCallerUnchanged) {
  const struct {
    const char* what;
    std::function<LattixGraphQueryResponse()> answer;
    grpc::StatusCode code;
    const char* message;
  } cases[] = {
      {"status error",
       []() -> LattixGraphQueryResponse {
         throw RpcError(grpc::StatusCode::FAILED_PRECONDITION,
                        "the stack identity has no lane of its own: file as an app");
       },
       grpc::StatusCode::FAILED_PRECONDITION, "the stack identity has no lane of its own: file as an app"},
      {"any other error", []() -> LattixGraphQueryResponse { throw std::runtime_error("store is closed"); },
       grpc::StatusCode::UNKNOWN, "store is closed"},
      {"answer that cannot be encoded",
       [] {
         LattixGraphQueryResponse response;
         response.add_entities()->set_name("\xc3\x28");
         return response;
       },
       grpc::StatusCode::INVALID_ARGUMENT,
       "Can't serialize message of type Lattix_V1_LattixGraphQueryResponse."},
  };
  for (const auto& failure : cases) {
    SCOPED_TRACE(failure.what);
    ScriptedGraph graph(failure.answer);
    LoopbackServer server([&](ServiceRouter& router) { graph.registerMethods(router); });
    const auto response = LattixGraph::Client(server.channel()).query({LattixGraphQueryRequest(), {}});
    EXPECT_EQ(response.status.error_code(), failure.code);
    EXPECT_EQ(response.status.error_message(), failure.message);
    EXPECT_EQ(response.trailingMetadata, (Metadata{{"x-reason", "lane"}}));
    try {
      response.value();
      ADD_FAILURE() << "answered";
    } catch (const RpcError& error) {
      EXPECT_EQ(error.code(), failure.code);
      EXPECT_STREQ(error.what(), failure.message);
    }
  }
}

TEST(WireMalformedCalls, DeadlinesEndCallsThatTakeTooLong) {
  ScriptedGraph slow([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return LattixGraphQueryResponse();
  });
  LoopbackServer server([&](ServiceRouter& router) { slow.registerMethods(router); });
  const auto response =
      LattixGraph::Client(server.channel())
          .query({LattixGraphQueryRequest(), {}}, CallOptions::withTimeout(std::chrono::milliseconds(50)));
  EXPECT_EQ(response.status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
}

}  // namespace
}  // namespace tunk::wire
