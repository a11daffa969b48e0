#include "Tunk/registration/RegistrationTransport.h"

#include <grpc/compression.h>
#include <grpc/grpc.h>

namespace tunk::registration {
namespace {

constexpr int kKeepaliveTimeMs = 15'000;
constexpr int kKeepaliveTimeoutMs = 10'000;
constexpr int kFrameSize = 1'048'576;
constexpr int kFlowWindow = 16'777'216;
constexpr int kIdentityAndGzip = (1 << GRPC_COMPRESS_NONE) | (1 << GRPC_COMPRESS_GZIP);

}  // namespace

void applyRegistrationServerSettings(grpc::ServerBuilder& builder) {
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveTimeMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveTimeoutMs);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  // The runtime's default floor (5 min) would answer the nodes' 15-s pings
  // with a GOAWAY.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10'000);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_FRAME_SIZE, kFrameSize);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, kFlowWindow);
  builder.AddChannelArgument(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, kIdentityAndGzip);
  builder.SetMaxReceiveMessageSize(kSessionMessageLimit);
}

grpc::ChannelArguments registrationChannelArguments() {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveTimeMs);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveTimeoutMs);
  arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  // Keep pinging an idle connection; the default stops after two pings.
  arguments.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  arguments.SetInt(GRPC_ARG_HTTP2_MAX_FRAME_SIZE, kFrameSize);
  arguments.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, kFlowWindow);
  arguments.SetCompressionAlgorithm(GRPC_COMPRESS_GZIP);
  arguments.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, kIdentityAndGzip);
  arguments.SetMaxSendMessageSize(kSessionMessageLimit);
  arguments.SetMaxReceiveMessageSize(kSessionMessageLimit);
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  arguments.SetServiceConfigJSON(
      R"({"methodConfig":[{"name":[{"service":"lattix.v1.LattixRegistration","method":"Register"}],)"
      R"("waitForReady":true}]})");
  return arguments;
}

}  // namespace tunk::registration
