// The HTTP/2 settings of the node-registration connections, shared by every
// server that serves lattix.v1.LattixRegistration and by the node's client.
#pragma once

#include <grpcpp/server_builder.h>
#include <grpcpp/support/channel_arguments.h>

namespace tunk::registration {

// Largest message of a session (a node's answers can be this big).
inline constexpr int kSessionMessageLimit = 104'857'600;

// Keepalive pings 15 s after the last data, closing after 10 s without their
// acknowledgement, with the clients' own 15-s pings admitted even while no
// call is open; 1-MiB frames, a 16-MiB flow window, requests up to 100 MiB,
// and identity or gzip compression.
void applyRegistrationServerSettings(grpc::ServerBuilder& builder);

// The node's channel to the mothership: the same keepalive, frame and window
// settings, gzip for what it sends, 100-MiB messages both ways, Register
// waiting for the connection to become ready, and a connection of its own
// (never shared with another channel).
grpc::ChannelArguments registrationChannelArguments();

}  // namespace tunk::registration
