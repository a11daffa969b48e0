#include "Lattix/grpc/MothershipRequestDispatcher.h"

#include "Lattix/providers/embedding/EmbedderHealth.h"
#include "Tunk/wire/RemoveOrder.h"
#include "platform/unicode/Graphemes.h"

#include <spdlog/logger.h>

#include <exception>
#include <string>

namespace lattix {
namespace {

using Message = v1::LattixSessionMessage;

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& known) {
    return known.what();
  } catch (...) {
    return "unknown error";
  }
}

// The log lines of one request, each beginning with the dispatcher's name
// and the request's short id in brackets.
class RequestLog {
 public:
  RequestLog(spdlog::logger& logger, std::string_view correlationId)
      : logger_(logger),
        prefix_("MothershipRequestDispatcher: [" + std::string(platform::unicode::firstGraphemes(correlationId, 8))) {}

  void info(std::string_view rest) const { logger_.info(prefix_ + std::string(rest)); }
  void warning(std::string_view rest) const { logger_.warn(prefix_ + std::string(rest)); }

 private:
  spdlog::logger& logger_;
  std::string prefix_;
};

// A reply to `request`: its correlation id, no node id, no payload yet.
Message replyTo(const Message& request) {
  Message reply;
  reply.set_correlation_id(request.correlation_id());
  return reply;
}

// Runs one request's operation: logs the dispatching line, then on success
// the done line and the reply that `fill` makes of the response; on failure
// the case's "dispatch failed" warning and no reply.
template <class Operation, class Done, class Fill>
std::optional<Message> dispatch(const RequestLog& log, std::string_view requestCase, const std::string& dispatching,
                                Operation&& operation, Done&& done, Fill&& fill) {
  log.info(dispatching);
  try {
    auto response = operation();
    log.info(done(response));
    return fill(std::move(response));
  } catch (...) {
    log.warning("] " + std::string(requestCase) + " — dispatch failed");
    return std::nullopt;
  }
}

std::string count(std::int64_t value) { return std::to_string(value); }
std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::optional<Message> MothershipRequestDispatcher::handle(const Message& request) {
  const RequestLog log(*logger_, request.correlation_id());
  Message reply = replyTo(request);

  switch (request.payload_case()) {
    case Message::kSearchRequest: {
      const auto& search = request.search_request();
      return dispatch(
          log, "searchRequest", "] searchRequest — dispatching",
          [&] { return services_.query.search(search, LaneCaller::relayed(search.lane())); },
          [](const auto& response) {
            return "] searchRequest — done, " + count(response.results_size()) + " result(s)";
          },
          [&](auto response) {
            *reply.mutable_search_response() = std::move(response);
            return reply;
          });
    }
    case Message::kIndexRequest: {
      const auto& index = request.index_request();
      log.info("] indexRequest — dispatching " + count(index.items_size()) + " item(s)");
      try {
        auto response = services_.query.index(index, LaneCaller::relayed(index.lane()));
        log.info("] indexRequest — done, indexed " + count(response.indexed_count()));
        *reply.mutable_index_response() = std::move(response);
        return reply;
      } catch (const EmbeddingBackpressureError&) {
        log.warning("] indexRequest — embedding queue full, signalling backpressure");
      } catch (...) {
        log.warning("] indexRequest — dispatch failed: " + describe(std::current_exception()));
      }
      // A failed filing is answered at once, so the sender need not wait out
      // its time-out to learn it.
      reply.mutable_index_response()->set_success(false);
      return reply;
    }
    case Message::kRemoveRequest: {
      const auto& remove = request.remove_request();
      return dispatch(
          log, "removeRequest", "] removeRequest — dispatching",
          [&] {
            tunk::wire::checkRemoveRequest(remove);
            return services_.query.remove(remove, LaneCaller::relayed(remove.lane()));
          },
          [](const auto& response) { return "] removeRequest — done, removed " + count(response.removed_count()); },
          [&](auto response) {
            *reply.mutable_remove_response() = std::move(response);
            return reply;
          });
    }
    case Message::kLibraryRequest: {
      const auto& library = request.library_request();
      return dispatch(
          log, "libraryRequest", "] libraryRequest — dispatching for owner " + library.owner_id(),
          [&] { return services_.library.library(library, LaneCaller::relayed(library.lane())); },
          [](const auto& response) {
            return "] libraryRequest — done, " + count(response.groups_size()) + " group(s)";
          },
          [&](auto response) {
            *reply.mutable_library_response() = std::move(response);
            return reply;
          });
    }
    case Message::kDocumentsRequest: {
      const auto& documents = request.documents_request();
      return dispatch(
          log, "documentsRequest",
          "] documentsRequest — " + count(documents.document_ids_size()) + " id(s) for owner " +
              documents.owner_id(),
          [&] { return services_.library.documents(documents, LaneCaller::relayed(documents.lane())); },
          [](const auto& response) {
            return "] documentsRequest — done, " + count(response.documents_size()) + " document(s)";
          },
          [&](auto response) {
            *reply.mutable_documents_response() = std::move(response);
            return reply;
          });
    }
    case Message::kGraphRequest: {
      const auto& graph = request.graph_request();
      return dispatch(
          log, "graphRequest", "] graphRequest — dispatching",
          [&] { return services_.graph.query(graph, LaneCaller::relayed(graph.lane())); },
          [](const auto& response) {
            return "] graphRequest — done, " + count(response.entities_size()) + " entity(ies)";
          },
          [&](auto response) {
            *reply.mutable_graph_response() = std::move(response);
            return reply;
          });
    }
    case Message::kUpdateGroupRequest: {
      const auto& update = request.update_group_request();
      return dispatch(
          log, "updateGroupRequest", "] updateGroupRequest — group " + update.group_id(),
          [&] { return services_.update.updateGroup(update, LaneCaller::relayed(update.lane())); },
          [](const auto& response) { return "] updateGroupRequest — done, success=" + flag(response.success()); },
          [&](auto response) {
            *reply.mutable_update_group_response() = std::move(response);
            return reply;
          });
    }
    case Message::kUpdateDocumentRequest: {
      const auto& update = request.update_document_request();
      return dispatch(
          log, "updateDocumentRequest", "] updateDocumentRequest — doc " + update.document_id(),
          [&] { return services_.update.updateDocument(update, LaneCaller::relayed(update.lane())); },
          [](const auto& response) {
            return "] updateDocumentRequest — done, success=" + flag(response.success());
          },
          [&](auto response) {
            *reply.mutable_update_document_response() = std::move(response);
            return reply;
          });
    }
    case Message::kStatsRequest: {
      const auto& stats = request.stats_request();
      return dispatch(
          log, "statsRequest", "] statsRequest — fetching registry stats",
          [&] { return services_.update.stats(stats, LaneCaller::relayed(stats.lane())); },
          [](const auto& response) {
            return "] statsRequest — docs=" + count(response.document_count()) +
                   " groups=" + count(response.group_count());
          },
          [&](auto response) {
            *reply.mutable_stats_response() = std::move(response);
            return reply;
          });
    }
    default:
      log.warning("] unhandled payload type — ignoring");
      return std::nullopt;
  }
}

}  // namespace lattix
