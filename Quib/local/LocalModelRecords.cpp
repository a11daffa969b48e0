#include "Quib/local/LocalModelRecords.h"

#include "platform/json/Json.h"

namespace quib {

using platform::json::Decoder;
using platform::json::Encoder;

std::string_view stateName(const LocalModelDisk& disk) {
  switch (disk.kind) {
    case LocalModelDisk::Kind::downloading:
      return "downloading";
    case LocalModelDisk::Kind::failed:
      return "failed";
    case LocalModelDisk::Kind::absent:
      return "absent";
    case LocalModelDisk::Kind::installed:
      return "installed";
  }
  return "absent";
}

namespace {

std::optional<double> progressOf(const LocalModelDisk& disk) {
  if (disk.kind == LocalModelDisk::Kind::downloading) return disk.progress;
  return std::nullopt;
}

}  // namespace

LocalModelInfo::LocalModelInfo(std::string id, const LocalModelDisk& disk)
    : id(std::move(id)), state(stateName(disk)), progress(progressOf(disk)) {
  if (disk.kind == LocalModelDisk::Kind::failed) reason = disk.message;
}

void LocalModelInfo::encode(Encoder& out) const {
  out.object().field("id", id).field("state", state).field("progress", progress).field("reason", reason);
}

LocalModelInfo LocalModelInfo::decode(const Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("id"), object.required<std::string>("state"),
          object.optional<double>("progress"), object.optional<std::string>("reason")};
}

void LocalModelsResponse::encode(Encoder& out) const { out.object().field("models", models); }

LocalModelsResponse LocalModelsResponse::decode(const Decoder& in) {
  return {in.object().required<std::vector<LocalModelInfo>>("models")};
}

void LocalModelRequest::encode(Encoder& out) const { out.object().field("model", model); }

LocalModelRequest LocalModelRequest::decode(const Decoder& in) {
  return {in.object().required<std::string>("model")};
}

CatalogModelInfo::CatalogModelInfo(const kyr::KyrModels::Entry& entry, const LocalModelDisk& disk)
    : id(entry.id),
      role(kyr::KyrModels::rawValue(entry.role)),
      vendor(kyr::KyrModels::rawValue(entry.vendor)),
      displayName(entry.displayName),
      revision(entry.revision),
      state(stateName(disk)),
      progress(progressOf(disk)),
      downloadBytes(entry.downloadBytes),
      minimumMemoryGB(entry.minimumMemoryGB),
      kept(kyr::KyrModels::isKept(entry.id)) {}

void CatalogModelInfo::encode(Encoder& out) const {
  out.object()
      .field("id", id)
      .field("role", role)
      .field("vendor", vendor)
      .field("display_name", displayName)
      .field("revision", revision)
      .field("state", state)
      .field("progress", progress)
      .field("download_bytes", downloadBytes)
      .field("minimum_memory_gb", minimumMemoryGB)
      .field("kept", kept);
}

CatalogModelInfo CatalogModelInfo::decode(const Decoder& in) {
  auto object = in.object();
  CatalogModelInfo info;
  info.id = object.required<std::string>("id");
  info.role = object.required<std::string>("role");
  info.vendor = object.required<std::string>("vendor");
  info.displayName = object.required<std::string>("display_name");
  info.revision = object.optional<std::string>("revision");
  info.state = object.required<std::string>("state");
  info.progress = object.optional<double>("progress");
  info.downloadBytes = object.required<std::int64_t>("download_bytes");
  info.minimumMemoryGB = object.required<std::int64_t>("minimum_memory_gb");
  info.kept = object.required<bool>("kept");
  return info;
}

}  // namespace quib
