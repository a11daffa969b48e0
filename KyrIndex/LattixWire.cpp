#include "KyrIndex/LattixWire.h"

#include "Kyr/home/KyrConfig.h"
#include "Tunk/security/StackSecretClientInterceptor.h"
#include "Tunk/wire/LattixLibrary.h"
#include "Tunk/wire/LattixQuery.h"
#include "Tunk/wire/LattixUpdate.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <chrono>
#include <string>

namespace kyr {

namespace {

constexpr int kMessageLimit = 32 * 1024 * 1024;

tunk::wire::CallOptions callOptions() { return tunk::wire::CallOptions::withTimeout(std::chrono::seconds(60)); }

}  // namespace

std::shared_ptr<grpc::Channel> PosixLattixWire::connect() const {
  const std::int64_t port = KyrConfig::load(home_).lattixPorts().grpc;
  grpc::ChannelArguments arguments;
  arguments.SetMaxSendMessageSize(kMessageLimit);
  arguments.SetMaxReceiveMessageSize(kMessageLimit);
  // No channel is shared between calls: each call dials its own connection.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  const auto secret = std::make_shared<tunk::security::StackSecretClientInterceptor>(
      [home = home_, identity = identity_]() -> std::optional<std::string> {
        try {
          return home.readSecret(identity);
        } catch (const std::exception&) {
          return std::nullopt;
        }
      });
  return grpc::experimental::CreateCustomChannelWithInterceptors(
      "127.0.0.1:" + std::to_string(port), grpc::InsecureChannelCredentials(), arguments,
      tunk::security::makeFactories({secret}));
}

lattix::v1::LattixIndexResponse PosixLattixWire::index(const lattix::v1::LattixIndexRequest& request) const {
  return tunk::wire::LattixQuery::Client(connect()).index(request, {}, callOptions());
}

lattix::v1::LattixSearchResponse PosixLattixWire::search(const lattix::v1::LattixSearchRequest& request) const {
  return tunk::wire::LattixQuery::Client(connect()).search(request, {}, callOptions());
}

lattix::v1::LattixRemoveResponse PosixLattixWire::remove(const tunk::wire::RemoveOrder& order) const {
  return tunk::wire::LattixQuery::Client(connect()).remove(order, {}, callOptions());
}

lattix::v1::LattixRemoveGroupsResponse PosixLattixWire::removeGroups(
    const lattix::v1::LattixRemoveGroupsRequest& request) const {
  return tunk::wire::LattixUpdate::Client(connect()).removeGroups(request, {}, callOptions());
}

lattix::v1::LattixDocumentsResponse PosixLattixWire::documents(
    const lattix::v1::LattixDocumentsRequest& request) const {
  return tunk::wire::LattixLibrary::Client(connect()).documents(request, {}, callOptions());
}

lattix::v1::LattixLibraryResponse PosixLattixWire::library(const lattix::v1::LattixLibraryRequest& request) const {
  return tunk::wire::LattixLibrary::Client(connect()).library(request, {}, callOptions());
}

lattix::v1::LattixExportCorpusResponse PosixLattixWire::exportCorpus(
    const lattix::v1::LattixExportCorpusRequest& request) const {
  return tunk::wire::LattixLibrary::Client(connect()).exportCorpus(request, {}, callOptions());
}

}  // namespace kyr
