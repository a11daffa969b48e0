// Names of gRPC services and methods, and methods typed by their messages.
#pragma once

#include <string>
#include <string_view>

namespace tunk::wire {

enum class MethodKind { unary, serverStreaming, bidirectionalStreaming };

// A service's full name, "lattix.v1." or "fleet.v1." followed by its name.
struct ServiceDescriptor {
  std::string_view fullName;

  friend bool operator==(const ServiceDescriptor&, const ServiceDescriptor&) = default;
};

// One method: the pair (full service name, method name) and its kind. On the
// wire the method is named by its path, "/" service "/" method.
struct MethodDescriptor {
  std::string_view service;
  std::string_view name;
  MethodKind kind = MethodKind::unary;

  std::string path() const { return "/" + std::string(service) + "/" + std::string(name); }

  friend bool operator==(const MethodDescriptor&, const MethodDescriptor&) = default;
};

// A method together with the message types it carries: a unary method takes
// one Request and answers one Response; a streaming one carries a stream of
// them in the direction(s) its kind says.
template <class Request, class Response>
struct TypedMethod {
  using RequestType = Request;
  using ResponseType = Response;

  MethodDescriptor descriptor;
};

}  // namespace tunk::wire
