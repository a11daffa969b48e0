#include "Tunk/registration/MothershipRegistrationClient.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>

#include <condition_variable>

#include "Tunk/registration/RegistrationTransport.h"
#include "Tunk/session/MessageQueue.h"
#include "Tunk/session/PayloadName.h"
#include "Tunk/wire/ClientCall.h"
#include "Tunk/wire/LattixRegistration.h"
#include "Tunk/wire/ProtobufCodec.h"
#include "Tunk/wire/RpcError.h"

namespace tunk::registration {

using namespace lattix::v1;
using namespace std::chrono_literals;
namespace Method = wire::LattixRegistration::Method;

namespace {

constexpr auto kReconnectPause = 5s;
constexpr auto kHeartbeatInterval = 15s;
constexpr auto kPingInterval = 30s;
constexpr auto kStallCheckInterval = 5s;
constexpr auto kStallThreshold = 45s;
constexpr auto kRegisterDeadline = 60s;
constexpr auto kHeartbeatDeadline = 10s;

const std::string kPrefix = "MothershipRegistrationClient: ";

std::string describe(const grpc::Status& status) {
  return std::string(wire::statusCodeName(status.error_code())) + ": " + status.error_message();
}

// What ended a session attempt: a call's status, or the stall watch.
struct Failure {
  std::optional<grpc::Status> status;
  std::string text;

  static Failure of(const grpc::Status& status) { return {status, describe(status)}; }
};

// The stall watch's error.
const std::string kSessionStalled = "SessionStalledError()";

const grpc::Status kCancelled(grpc::StatusCode::CANCELLED, "Cancelled");

// One unary call that `stop` cancels. The answer is decoded into `answer`.
grpc::Status callUnary(grpc::GenericStub& stub, const wire::MethodDescriptor& method,
                       const google::protobuf::Message& request, google::protobuf::Message& answer,
                       const wire::CallOptions& options, std::stop_token stop) {
  wire::ClientCall call(stub, method, {}, options);
  std::stop_callback cancel(stop, [&call] { call.fail(kCancelled); });
  if (call.write(wire::encodeMessage(request))) call.writesDone();
  grpc::ByteBuffer bytes;
  const bool answered = call.read(bytes);
  grpc::Status status = call.finish();
  if (status.ok() && !answered) status = grpc::Status(grpc::StatusCode::INTERNAL, "Empty stream.");
  if (!status.ok()) return status;
  try {
    wire::decodeMessage(bytes, answer);
  } catch (const wire::RpcError& error) {
    return error.status();
  }
  return status;
}

LattixSessionMessage pingFrom(const Uuid& lattixId) {
  LattixSessionMessage ping;
  ping.set_lattix_id(lattixId.text());
  ping.mutable_ping();
  return ping;
}

// The first of two concurrent tasks to end, and how it ended.
class FirstToEnd {
 public:
  enum class Task { stream, stallWatch };

  void report(Task task, std::optional<Failure> outcome) {
    std::lock_guard lock(mutex_);
    if (first_) return;
    first_ = task;
    outcome_ = std::move(outcome);
    ended_.notify_all();
  }

  Task wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return first_.has_value(); });
    return *first_;
  }

  const std::optional<Failure>& outcome() const { return outcome_; }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<Task> first_;
  std::optional<Failure> outcome_;
};

}  // namespace

// One Session stream: the request producer, the response handler, the ping
// task, the stall watch and the dispatches of the requests received.
class MothershipRegistrationClient::SessionAttempt {
 public:
  SessionAttempt(MothershipRegistrationClient& client, grpc::GenericStub& stub)
      : client_(client), logger_(*client.logger_), call_(stub, Method::Session.descriptor, {}, {}) {
    touch();
  }

  // Runs the stream and the stall watch side by side; the first to end
  // decides, and the other is cancelled.
  std::optional<Failure> run(std::stop_token stop) {
    FirstToEnd first;
    std::stop_source stallStop;
    std::jthread stallWatch([&] { first.report(FirstToEnd::Task::stallWatch, watchForStall(stallStop.get_token())); });
    std::jthread stream([&] { first.report(FirstToEnd::Task::stream, runStream()); });
    {
      std::stop_callback cancel(stop, [&] {
        call_.fail(kCancelled);
        stallStop.request_stop();
      });
      if (first.wait() == FirstToEnd::Task::stallWatch) {
        call_.fail(grpc::Status(grpc::StatusCode::CANCELLED, kSessionStalled));
      } else {
        stallStop.request_stop();
      }
      stream.join();
      stallWatch.join();
    }
    return first.outcome();
  }

 private:
  void touch() {
    std::lock_guard lock(trackerMutex_);
    last_ = client_.timers_->now();
  }

  session::Timers::TimePoint last() {
    std::lock_guard lock(trackerMutex_);
    return last_;
  }

  // False when the message was not sent. A message that cannot be encoded
  // ends the call: a session whose writer has failed must not stay open.
  bool write(const LattixSessionMessage& message) {
    try {
      return call_.write(wire::encodeMessage(message));
    } catch (const wire::RpcError& error) {
      call_.fail(error.status());
      return false;
    }
  }

  std::optional<Failure> watchForStall(std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (!client_.timers_->sleep(kStallCheckInterval, stop)) return std::nullopt;
      if (client_.timers_->now() - last() > kStallThreshold) {
        logger_.warning(kPrefix + "no message from Quib in " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStallThreshold).count()) +
                        "s — tearing down session to force reconnect");
        return Failure{std::nullopt, kSessionStalled};
      }
    }
    return std::nullopt;
  }

  // The response handler, with the producer and the ping task beside it.
  std::optional<Failure> runStream() {
    std::jthread producer([this] { produce(); });
    logger_.info(kPrefix + "onResponse handler entered");
    std::stop_source pingStop;
    std::jthread pings([this, token = pingStop.get_token()] { sendPings(token); });

    grpc::ByteBuffer bytes;
    while (call_.read(bytes)) {
      LattixSessionMessage message;
      try {
        wire::decodeMessage(bytes, message);
      } catch (const wire::RpcError& error) {
        call_.fail(error.status());
        break;
      }
      touch();
      const std::string id8(session::correlationPrefix(message.correlation_id()));
      if (message.payload_case() == LattixSessionMessage::PAYLOAD_NOT_SET) {
        logger_.warning(kPrefix + "← message with no payload [" + id8 + "]");
      } else if (message.payload_case() == LattixSessionMessage::kPong) {
        logger_.info(kPrefix + "← pong [" + id8 + "]");
      } else {
        logger_.info(kPrefix + "← Quib request " + session::messageTag(message) + " — dispatching");
        dispatch(std::move(message));
      }
    }

    pingStop.request_stop();
    pings.join();
    outgoing_->close();
    producer.join();
    const grpc::Status status = call_.finish();
    if (status.ok()) {
      logger_.info(kPrefix + "response stream ended cleanly (Quib closed its send side)");
    } else {
      logger_.warning(kPrefix + "response stream error — " + describe(status));
    }
    logger_.info(kPrefix + "onResponse defer — pingTask cancelled, outgoing finished");
    if (!status.ok()) return Failure::of(status);
    return std::nullopt;
  }

  void produce() {
    logger_.info(kPrefix + "session stream opened — sending initial ping");
    if (!write(pingFrom(client_.lattixId_))) return;
    logger_.info(kPrefix + "initial ping sent — stream active");
    while (std::optional<LattixSessionMessage> message = outgoing_->take()) {
      const std::string tag = session::messageTag(*message);
      logger_.info(kPrefix + "→ Quib " + tag);
      if (!write(*message)) {
        logger_.warning(kPrefix + "requestProducer write error — the stream is closed");
        return;
      }
      touch();
      logger_.info(kPrefix + "→ Quib write complete " + tag);
    }
    logger_.info(kPrefix + "requestProducer outgoing channel finished");
    call_.writesDone();
  }

  void sendPings(std::stop_token stop) {
    while (client_.timers_->sleep(kPingInterval, stop)) outgoing_->put(pingFrom(client_.lattixId_));
    logger_.info(kPrefix + "pingTask ended");
  }

  void dispatch(LattixSessionMessage request) {
    client_.dispatches_.spawn([dispatcher = client_.requestDispatcher_, logger = client_.logger_,
                               outgoing = outgoing_, request = std::move(request)] {
      const std::string tag = session::messageTag(request);
      std::optional<LattixSessionMessage> answer;
      try {
        answer = dispatcher->handle(request);
      } catch (...) {
        // A dispatcher that throws has no answer to give.
      }
      if (!answer) {
        logger->warning(kPrefix + "dispatch returned nil for " + tag);
        return;
      }
      logger->info(kPrefix + "dispatch complete " + tag + " — queuing response");
      outgoing->put(std::move(*answer));
    });
  }

  MothershipRegistrationClient& client_;
  const logging::TunkLogger& logger_;
  wire::ClientCall call_;
  const std::shared_ptr<session::MessageQueue<LattixSessionMessage>> outgoing_ =
      std::make_shared<session::MessageQueue<LattixSessionMessage>>();
  std::mutex trackerMutex_;
  session::Timers::TimePoint last_;
};

MothershipRegistrationClient::MothershipRegistrationClient(
    std::string mothershipHost, int mothershipGRPCPort, Uuid lattixId, std::string lattixHost, int lattixGRPCPort,
    int lattixHTTPPort, std::shared_ptr<SessionRequestHandling> requestDispatcher,
    std::shared_ptr<const logging::TunkLogger> logger, security::ClientInterceptors interceptors,
    std::shared_ptr<session::Timers> timers)
    : mothershipHost_(std::move(mothershipHost)),
      mothershipGRPCPort_(mothershipGRPCPort),
      lattixId_(lattixId),
      lattixHost_(std::move(lattixHost)),
      lattixGRPCPort_(lattixGRPCPort),
      lattixHTTPPort_(lattixHTTPPort),
      requestDispatcher_(std::move(requestDispatcher)),
      logger_(std::move(logger)),
      interceptors_(std::move(interceptors)),
      timers_(std::move(timers)) {}

MothershipRegistrationClient::~MothershipRegistrationClient() { stop(); }

void MothershipRegistrationClient::startHeartbeatLoop() {
  std::lock_guard lock(tasksMutex_);
  if (sessionTask_.joinable()) return;
  sessionTask_ = std::jthread([this](std::stop_token stop) { runSessionLoop(stop); });
  heartbeatTask_ = std::jthread([this](std::stop_token stop) { runHeartbeatLoop(stop); });
}

void MothershipRegistrationClient::stop() {
  std::jthread session;
  std::jthread heartbeat;
  {
    std::lock_guard lock(tasksMutex_);
    session = std::move(sessionTask_);
    heartbeat = std::move(heartbeatTask_);
  }
  session.request_stop();
  heartbeat.request_stop();
}

std::shared_ptr<grpc::Channel> MothershipRegistrationClient::makeTransport() const {
  return grpc::experimental::CreateCustomChannelWithInterceptors(
      mothershipHost_ + ":" + std::to_string(mothershipGRPCPort_), grpc::InsecureChannelCredentials(),
      registrationChannelArguments(), security::makeFactories(interceptors_));
}

void MothershipRegistrationClient::runSessionLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    runSession(stop);
    if (stop.stop_requested()) return;
    timers_->sleep(kReconnectPause, stop);
  }
}

void MothershipRegistrationClient::runHeartbeatLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    timers_->sleep(kHeartbeatInterval, stop);
    if (stop.stop_requested()) return;
    sendUnaryHeartbeat(stop);
  }
}

void MothershipRegistrationClient::runSession(std::stop_token stop) {
  std::optional<Failure> failure;
  {
    std::shared_ptr<grpc::Channel> channel = makeTransport();
    if (stop.stop_requested()) return;
    grpc::GenericStub stub(channel);
    RegisterRequest request;
    request.set_lattix_id(lattixId_.text());
    request.set_host(lattixHost_);
    request.set_grpc_port(lattixGRPCPort_);
    request.set_http_port(lattixHTTPPort_);
    RegisterResponse answer;
    const grpc::Status status = callUnary(stub, Method::Register.descriptor, request, answer,
                                          wire::CallOptions::withTimeout(kRegisterDeadline), stop);
    if (!status.ok()) {
      failure = Failure::of(status);
    } else if (!answer.accepted()) {
      logger_->error(kPrefix + "registration rejected (invalid lattix ID?)");
      return;
    } else {
      logger_->info(kPrefix + "registered with mothership " + answer.mothership_id());
      failure = SessionAttempt(*this, stub).run(stop);
    }
  }
  if (!failure || stop.stop_requested()) return;

  const std::string message = failure->status ? failure->status->error_message() : "";
  switch (failure->status ? failure->status->error_code() : grpc::StatusCode::UNKNOWN) {
    case grpc::StatusCode::ALREADY_EXISTS:
      logger_->warning(kPrefix +
                       "mothership still holds a live session for this node id — another Lattix with the same id, "
                       "or one it hasn't reaped yet; retrying in 5 s (" +
                       message + ")");
      return;
    case grpc::StatusCode::UNAUTHENTICATED:
      logger_->error(kPrefix +
                     "mothership refused the stack secret — this node presents its launcher's "
                     "MORVANE_STACK_SECRET; a one-app stack needs the same value in both processes, a shared ~/.dov "
                     "stack must know it as secrets/<app>. Retrying in 5 s");
      return;
    case grpc::StatusCode::PERMISSION_DENIED:
      logger_->error(kPrefix +
                     "mothership refused this node — its id is registered to another app, or this peer isn't "
                     "loopback; retrying in 5 s (" +
                     message + ")");
      return;
    case grpc::StatusCode::FAILED_PRECONDITION:
      logger_->warning(kPrefix + "mothership doesn't know this node yet — re-registering in 5 s (" + message + ")");
      return;
    default:
      logger_->warning(kPrefix + "session ended — " + failure->text);
  }
}

void MothershipRegistrationClient::sendUnaryHeartbeat(std::stop_token stop) {
  grpc::GenericStub stub(makeTransport());
  HeartbeatRequest request;
  request.set_lattix_id(lattixId_.text());
  HeartbeatResponse answer;
  const grpc::Status status = callUnary(stub, Method::Heartbeat.descriptor, request, answer,
                                        wire::CallOptions::withTimeout(kHeartbeatDeadline), stop);
  if (!status.ok() && !stop.stop_requested()) {
    logger_->warning(kPrefix + "out-of-band heartbeat failed — " + describe(status));
  }
}

bool MothershipRegistrationClient::sendAvailabilityUpdate(bool acceptingStorage) {
  grpc::GenericStub stub(makeTransport());
  AvailabilityUpdateRequest request;
  request.set_lattix_id(lattixId_.text());
  request.set_accepting_storage(acceptingStorage);
  AvailabilityUpdateResponse answer;
  const grpc::Status status =
      callUnary(stub, Method::UpdateAvailability.descriptor, request, answer, {}, std::stop_token());
  if (!status.ok()) {
    logger_->error(kPrefix + "availability update failed — " + describe(status));
    return false;
  }
  if (!answer.acknowledged()) {
    logger_->error(kPrefix + "availability update failed — not acknowledged");
    return false;
  }
  logger_->info(kPrefix + "availability updated — accepting_storage=" + (acceptingStorage ? "true" : "false"));
  return true;
}

}  // namespace tunk::registration
