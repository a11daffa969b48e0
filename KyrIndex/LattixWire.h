// Typed access to the memory service Lattix over gRPC, as an app of the
// stack uses it: seven unary calls, each sending one complete request of the
// lattix.v1 schema and returning its response. The wire sets no field of any
// message; building requests and reading responses is its callers' business.
//
// LattixWire is the boundary callers hold, so that another implementation
// can stand in for it. PosixLattixWire reads the stack's configuration (the
// port; 47090 without one) and the identity's secret anew for every call,
// dials 127.0.0.1 over plaintext HTTP/2, presents the secret as
// "x-morvane-secret" (none when the identity has no readable secret), makes
// the call with a 60-second deadline and 32 MiB message limits each way, and
// closes the connection before returning. It retries nothing and translates
// no error: a failed call throws tunk::wire::RpcError with the runtime's
// status.
//
// Immutable values; safe to use from any number of threads at once, each
// call on its own connection.
#pragma once

#include "Kyr/home/KyrHome.h"
#include "Kyr/trust/StackIdentity.h"
#include "Tunk/wire/RemoveOrder.h"
#include "proto/lattix/v1/library.pb.h"
#include "proto/lattix/v1/query.pb.h"
#include "proto/lattix/v1/update.pb.h"

#include <memory>

namespace grpc {
class Channel;
}

namespace kyr {

class LattixWire {
 public:
  virtual ~LattixWire() = default;

  virtual lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& request) const = 0;
  virtual lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& request) const = 0;
  // Removal always names what it removes (see RemoveOrder).
  virtual lattix::v1::LattixRemoveResponse remove(const tunk::wire::RemoveOrder& order) const = 0;
  virtual lattix::v1::LattixRemoveGroupsResponse removeGroups(
      const lattix::v1::LattixRemoveGroupsRequest& request) const = 0;
  virtual lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& request) const = 0;
  virtual lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& request) const = 0;
  virtual lattix::v1::LattixExportCorpusResponse exportCorpus(
      const lattix::v1::LattixExportCorpusRequest& request) const = 0;
};

class PosixLattixWire final : public LattixWire {
 public:
  PosixLattixWire(KyrHome home, StackIdentity identity) : home_(std::move(home)), identity_(std::move(identity)) {}

  const KyrHome& home() const noexcept { return home_; }
  const StackIdentity& identity() const noexcept { return identity_; }

  lattix::v1::LattixIndexResponse index(const lattix::v1::LattixIndexRequest& request) const override;
  lattix::v1::LattixSearchResponse search(const lattix::v1::LattixSearchRequest& request) const override;
  lattix::v1::LattixRemoveResponse remove(const tunk::wire::RemoveOrder& order) const override;
  lattix::v1::LattixRemoveGroupsResponse removeGroups(
      const lattix::v1::LattixRemoveGroupsRequest& request) const override;
  lattix::v1::LattixDocumentsResponse documents(const lattix::v1::LattixDocumentsRequest& request) const override;
  lattix::v1::LattixLibraryResponse library(const lattix::v1::LattixLibraryRequest& request) const override;
  lattix::v1::LattixExportCorpusResponse exportCorpus(
      const lattix::v1::LattixExportCorpusRequest& request) const override;

 private:
  // A channel of its own to Lattix, as the configuration names it now.
  std::shared_ptr<grpc::Channel> connect() const;

  KyrHome home_;
  StackIdentity identity_;
};

}  // namespace kyr
