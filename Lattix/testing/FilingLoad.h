// Load on a running memory node for the durability tests and benchmark:
// clients that file documents over HTTP ("/v1/batch/embeddings") and gRPC
// (Index) until stopped, each on a thread of its own, keeping what every
// filing answered with success held. A filing the node did not answer (it
// was killed, say) counts as not acknowledged.
//
// Also: a vendor answer for the hosted embeddings API whose vectors tell
// texts apart, and a free loopback port for the node's gRPC server (which
// does not report the port it bound when given 0).
//
// A FilingLoad is owned by one thread; stop() (or the destructor) joins its
// clients. acknowledged() may be read from any thread.
#pragma once

#include "http/testing/StandInServer.h"

#include <grpcpp/channel.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lattix::e2e {

int freeLoopbackPort();

// One vector of 16 floats per input text, different for different texts.
http::testing::ScriptedAnswer distinctEmbeddings(const http::testing::RecordedRequest& request);

struct FiledDocument {
  std::string owner;
  std::string id;
  std::string text;
};

// Files `texts` (one document each) for `owner`; true when the node answered
// 200 with success.
bool fileOverHttp(const std::string& base, const std::string& owner, const std::vector<std::string>& texts);
// Files (id, text) documents for `owner` through Index.
grpc::Status fileOverGrpc(const std::shared_ptr<grpc::Channel>& channel, const std::string& owner,
                          const std::vector<std::pair<std::string, std::string>>& documents);

// The documents of `documents` that the node does not list for their owner
// (gRPC Library.Documents); all of them when the node does not answer.
std::vector<FiledDocument> unlisted(const std::shared_ptr<grpc::Channel>& channel,
                                    const std::vector<FiledDocument>& documents);

class FilingLoad {
 public:
  // `tag` keeps the texts and ids of one load apart from every other's.
  FilingLoad(std::string base, std::shared_ptr<grpc::Channel> channel, int httpClients, int grpcClients,
             std::string tag);
  ~FilingLoad();
  FilingLoad(const FilingLoad&) = delete;
  FilingLoad& operator=(const FilingLoad&) = delete;

  void stop();
  std::vector<FiledDocument> acknowledged() const;

  static constexpr const char* httpOwner = "owner-http";
  static constexpr const char* grpcOwner = "owner-grpc";

 private:
  void record(std::vector<FiledDocument> documents);

  std::atomic<bool> stopping_ = false;
  mutable std::mutex lock_;
  std::vector<FiledDocument> acknowledged_;
  std::vector<std::thread> clients_;
};

}  // namespace lattix::e2e
