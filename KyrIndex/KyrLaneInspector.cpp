#include "KyrIndex/KyrLaneInspector.h"

#include <algorithm>
#include <limits>

namespace kyr::KyrLaneInspector {

namespace {

KyrLaneInspection::Sample sampleOf(const lattix::v1::LattixDocumentContent& content) {
  KyrLaneInspection::Sample sample;
  sample.documentID = content.id();
  if (const auto record = KyrRecord::decode(content.metadata())) {
    sample.isRecord = true;
    sample.recordApp = record->app;
    sample.kind = record->kind.rawValue();
    sample.idMatches = content.id() == record->documentID();
  }
  return sample;
}

}  // namespace

KyrLaneInspection inspect(const KyrApp& app, const KyrOwner& owner, const KyrHome& home, std::int64_t sampleSize) {
  return inspect(owner, PosixLattixWire(home, StackIdentity(app)), sampleSize);
}

KyrLaneInspection inspect(const KyrOwner& owner, const LattixWire& wire, std::int64_t sampleSize) {
  lattix::v1::LattixLibraryRequest libraryRequest;
  libraryRequest.set_owner_id(owner.rawValue());
  const lattix::v1::LattixLibraryResponse library = wire.library(libraryRequest);

  KyrLaneInspection inspection{.owner = owner, .groups = {}, .sample = {}};
  for (const auto& group : library.groups()) {
    if (!group.owner_id().empty() && group.owner_id() != owner.rawValue()) continue;
    inspection.groups.push_back({group.id(), group.label(), group.documents_size()});
  }

  lattix::v1::LattixExportCorpusRequest exportRequest;
  exportRequest.set_owner_id(owner.rawValue());
  exportRequest.set_limit(static_cast<std::int32_t>(
      std::clamp<std::int64_t>(sampleSize, 1, std::numeric_limits<std::int32_t>::max())));
  const lattix::v1::LattixExportCorpusResponse corpus = wire.exportCorpus(exportRequest);
  for (const auto& content : corpus.documents()) inspection.sample.push_back(sampleOf(content));

  std::stable_sort(inspection.groups.begin(), inspection.groups.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
  inspection.sampledAll = !corpus.has_more();
  return inspection;
}

}  // namespace kyr::KyrLaneInspector
