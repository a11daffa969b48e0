// The stack-secret gate in front of a gRPC server and the client interceptor
// that adds the secret, over real loopback calls.
#include <gtest/gtest.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <atomic>

#include "Tunk/security/StackSecretClientInterceptor.h"
#include "Tunk/security/StackSecretServerInterceptor.h"
#include "Tunk/testing/RecordingLogger.h"
#include "Tunk/testing/RecordingServices.h"

namespace tunk::security {
namespace {

using lattix::v1::LattixSearchRequest;
using testing::RecordingLogger;

const std::string kMorvaneSecret(64, 'a');

// Knows one secret, and counts how often it is asked.
struct CountingResolver {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  Resolver resolver() const {
    return [calls = calls](std::string_view presented) -> std::optional<std::string> {
      ++*calls;
      if (presented == kMorvaneSecret) return "morvane";
      return std::nullopt;
    };
  }
};

// Records the secrets each call carried and admits it.
class SecretRecorder final : public ServerInterceptor {
 public:
  std::optional<grpc::Status> intercept(const CallHead& call) const override {
    std::vector<std::string> values;
    auto [begin, end] = call.metadata.equal_range(grpc::string_ref(StackSecretMetadata::key.data(), StackSecretMetadata::key.size()));
    for (auto entry = begin; entry != end; ++entry) values.emplace_back(entry->second.data(), entry->second.size());
    std::lock_guard lock(mutex_);
    seen_.push_back(values);
    return std::nullopt;
  }
  std::vector<std::vector<std::string>> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::vector<std::string>> seen_;
};

// A query service on a loopback address behind the given checks.
class GatedServer {
 public:
  GatedServer(ServerInterceptors interceptors, const std::string& address = "127.0.0.1:0")
      : query_(log_), gate_(router_, std::move(interceptors)) {
    query_.registerMethods(router_);
    grpc::ServerBuilder builder;
    builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &port_);
    builder.RegisterCallbackGenericService(&gate_);
    server_ = builder.BuildAndStart();
    host_ = address.substr(0, address.rfind(':'));
  }
  ~GatedServer() {
    if (server_) server_->Shutdown(std::chrono::system_clock::now());
  }

  bool started() const { return server_ && port_ != 0; }
  std::string target() const { return host_ + ":" + std::to_string(port_); }
  std::shared_ptr<grpc::Channel> channel(const ClientInterceptors& interceptors = {}) const {
    return grpc::experimental::CreateCustomChannelWithInterceptors(
        target(), grpc::InsecureChannelCredentials(), grpc::ChannelArguments(), makeFactories(interceptors));
  }
  std::size_t handled() const { return log_.calls().size(); }

 private:
  wire::testing::CallLog log_;
  wire::testing::RecordingQuery query_;
  wire::ServiceRouter router_;
  InterceptedService gate_;
  int port_ = 0;
  std::string host_;
  std::unique_ptr<grpc::Server> server_;
};

grpc::Status search(const std::shared_ptr<grpc::Channel>& channel, wire::Metadata metadata = {}) {
  return wire::LattixQuery::Client(channel).search({LattixSearchRequest(), std::move(metadata)}).status;
}

TEST(StackSecretMetadataTest, LoopbackPeersAreRecognisedByPrefix) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"ipv4:127.0.0.1:50000", true},       {"ipv4:127.255.0.9:1", true},
      {"ipv4:10.0.0.5:50000", false},       {"ipv4:1270.0.0.1:5", false},
      {"ipv6:[::1]:50000", true},           {"ipv6:[::1]", false},
      {"ipv6:[::ffff:127.0.0.1]:50000", true}, {"ipv6:[::ffff:10.0.0.1]:50000", false},
      {"ipv6:[fe80::1]:50000", false},      {"unix:/tmp/socket", true},
      {"unix:", true},                      {"in-process:", true},
      {"", false},                          {"IPV4:127.0.0.1:1", false},
  };
  for (const auto& [peer, loopback] : cases) EXPECT_EQ(StackSecretMetadata::isLoopbackPeer(peer), loopback) << peer;
}

TEST(StackSecretMetadataTest, PercentEncodedIpv6BracketsAreNormalized) {
  EXPECT_EQ(StackSecretMetadata::normalizedPeer("ipv6:%5B::1%5D:50000"), "ipv6:[::1]:50000");
  EXPECT_EQ(StackSecretMetadata::normalizedPeer("ipv6:%5b::ffff:127.0.0.1%5d:7"), "ipv6:[::ffff:127.0.0.1]:7");
  EXPECT_EQ(StackSecretMetadata::normalizedPeer("ipv4:127.0.0.1:50000"), "ipv4:127.0.0.1:50000");
  EXPECT_EQ(StackSecretMetadata::normalizedPeer("unix:/tmp/a%5Bb"), "unix:/tmp/a%5Bb");
}

TEST(StackSecretMetadataTest, OnlyTheFirstNonEmptyValueIsResolved) {
  CountingResolver resolver;
  const std::string key(StackSecretMetadata::key);
  const std::string wrong = "wrong", right = kMorvaneSecret, empty;
  ServerMetadata firstWrong{{key, wrong}, {key, right}};
  ServerMetadata firstRight{{key, right}, {key, wrong}};
  ServerMetadata firstEmpty{{key, empty}, {key, right}};
  EXPECT_EQ(StackSecretMetadata::callerApp(firstWrong, resolver.resolver()), std::nullopt);
  EXPECT_EQ(StackSecretMetadata::callerApp(firstRight, resolver.resolver()), "morvane");
  EXPECT_EQ(*resolver.calls, 2);
  EXPECT_EQ(StackSecretMetadata::presented(firstEmpty), "");
  EXPECT_EQ(StackSecretMetadata::callerApp(firstEmpty, resolver.resolver()), std::nullopt);
  EXPECT_EQ(*resolver.calls, 2);  // an empty value is never resolved
  EXPECT_EQ(StackSecretMetadata::presented(ServerMetadata{}), std::nullopt);
}

TEST(StackSecretServerInterceptorTest, APeerOffThisMachineIsRefusedBeforeItsSecretIsLookedAt) {
  CountingResolver resolver;
  auto logger = std::make_shared<RecordingLogger>();
  const std::string key(StackSecretMetadata::key);
  ServerMetadata metadata{{key, kMorvaneSecret}};
  const CallHead remote{"lattix.v1.LattixQuery/Search", "ipv4:10.0.0.5:50000", metadata};

  StackSecretServerInterceptor strict(resolver.resolver(), true, logger);
  std::optional<grpc::Status> refusal = strict.intercept(remote);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->error_code(), grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(refusal->error_message(), "This server answers on loopback only");
  EXPECT_EQ(*resolver.calls, 0);
  EXPECT_EQ(logger->messages(), std::vector<std::string>{"StackSecret: refused lattix.v1.LattixQuery/Search from "
                                                         "ipv4:10.0.0.5:50000 — not a loopback peer"});

  StackSecretServerInterceptor lenient(resolver.resolver(), false, nullptr);
  EXPECT_FALSE(lenient.intercept(remote));
}

TEST(StackSecretServerInterceptorTest, AnOpenStackHasNoChecks) {
  EXPECT_TRUE(StackSecretServerInterceptor::forLocalMode(std::nullopt, nullptr).empty());
  EXPECT_EQ(StackSecretServerInterceptor::forLocalMode(CountingResolver().resolver(), nullptr).size(), 1u);
}

TEST(StackSecretServerInterceptorTest, LocalCallersNeedAKnownSecret) {
  auto logger = std::make_shared<RecordingLogger>();
  GatedServer server(StackSecretServerInterceptor::forLocalMode(CountingResolver().resolver(), logger));
  ASSERT_TRUE(server.started());
  const std::string key(StackSecretMetadata::key);

  for (const wire::Metadata& metadata : {wire::Metadata{}, wire::Metadata{{key, ""}}, wire::Metadata{{key, "nope"}}}) {
    const grpc::Status status = search(server.channel(), metadata);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(status.error_message(), "Missing or unknown x-morvane-secret");
  }
  EXPECT_EQ(server.handled(), 0u);
  ASSERT_EQ(logger->lines().size(), 3u);
  const std::string line = logger->lines()[0].message;
  EXPECT_TRUE(line.starts_with("StackSecret: refused lattix.v1.LattixQuery/Search from ipv4:127.0.0.1:")) << line;
  EXPECT_TRUE(line.ends_with(" — missing or unknown x-morvane-secret")) << line;

  EXPECT_TRUE(search(server.channel(), {{key, kMorvaneSecret}}).ok());
  EXPECT_EQ(server.handled(), 1u);

  // Of two values only the first counts.
  EXPECT_TRUE(search(server.channel(), {{key, kMorvaneSecret}, {key, "nope"}}).ok());
  EXPECT_EQ(search(server.channel(), {{key, "nope"}, {key, kMorvaneSecret}}).error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
}

TEST(StackSecretServerInterceptorTest, AnIpv6LoopbackPeerIsAdmitted) {
  GatedServer server(StackSecretServerInterceptor::forLocalMode(CountingResolver().resolver(), nullptr),
                     "[::1]:0");
  if (!server.started()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  const std::string key(StackSecretMetadata::key);
  EXPECT_TRUE(search(server.channel(), {{key, kMorvaneSecret}}).ok());
}

TEST(StackSecretClientInterceptorTest, TheProvidedSecretReplacesTheCallersAndNoneLeavesItAlone) {
  auto recorder = std::make_shared<SecretRecorder>();
  GatedServer server({recorder});
  ASSERT_TRUE(server.started());
  const std::string key(StackSecretMetadata::key);
  auto rotating = std::make_shared<std::atomic<int>>(0);

  ClientInterceptors fixed{std::make_shared<StackSecretClientInterceptor>(std::string("fixed"))};
  ClientInterceptors none{std::make_shared<StackSecretClientInterceptor>(
      StackSecretClientInterceptor::SecretProvider([] { return std::nullopt; }))};
  ClientInterceptors empty{std::make_shared<StackSecretClientInterceptor>(std::string())};
  ClientInterceptors following{std::make_shared<StackSecretClientInterceptor>(
      StackSecretClientInterceptor::SecretProvider([rotating] { return "s" + std::to_string(++*rotating); }))};

  ASSERT_TRUE(search(server.channel(fixed), {{key, "callers"}, {key, "second"}}).ok());
  ASSERT_TRUE(search(server.channel(none), {{key, "callers"}}).ok());
  ASSERT_TRUE(search(server.channel(empty), {}).ok());
  auto channel = server.channel(following);
  ASSERT_TRUE(search(channel).ok());
  ASSERT_TRUE(search(channel).ok());

  EXPECT_EQ(recorder->seen(), (std::vector<std::vector<std::string>>{
                                  {"fixed"}, {"callers"}, {}, {"s1"}, {"s2"}}));
}

}  // namespace
}  // namespace tunk::security
