#include "Lattix/store/embedder/EmbedderStamp.h"

#include "platform/plist/Plist.h"

namespace lattix {
namespace {

using Service = LattixLogger::ServicesType;

}  // namespace

void EmbedderStamp::encode(platform::plist::Encoder& out) const {
  out.object()
      .field("vectorSpace", vectorSpace)
      .field("model", model)
      .field("revision", revision)
      .field("stampedAt", stampedAt);
}

EmbedderStamp EmbedderStamp::decode(const platform::plist::Decoder& in) {
  auto object = in.object();
  return {object.required<std::string>("vectorSpace"), object.required<std::string>("model"),
          object.optional<std::string>("revision"), object.required<platform::time::Timestamp>("stampedAt")};
}

IndexState EmbedderStampState::reconcile(const std::string& vectorSpace, const std::string& model,
                                         const std::optional<std::string>& revision,
                                         std::optional<std::size_t> indexedDocuments,
                                         StateFile<EmbedderStamp> stampFile, const LattixLogger& logger) {
  runningEmbedder_ = EmbedderStamp{vectorSpace, model, revision, std::chrono::system_clock::now()};
  const auto stored = stampFile.restore();
  IndexState state{IndexState::Matches{}};
  if (indexedDocuments && *indexedDocuments > 0) {
    if (!stored) {
      state = {IndexState::Unstamped{}};
    } else if (stored->vectorSpace != vectorSpace) {
      state = {IndexState::Mismatch{stored->vectorSpace}};
    }
  } else if (!stored || stored->vectorSpace != vectorSpace) {
    stampFile.write(*runningEmbedder_);
  }
  indexState_ = state;

  const LattixLogger::Entry entry{.event = "Embedder", .service = Service::database};
  if (std::holds_alternative<IndexState::Unstamped>(state.value)) {
    logger.error([&] {
      return "This index predates embedder stamps; its vectors may not be " + vectorSpace + ". Clear it to rebuild.";
    }, entry);
  } else if (const auto* mismatch = std::get_if<IndexState::Mismatch>(&state.value)) {
    logger.error([&] {
      return "This index was built with " + mismatch->stamped + "; the embedder now is " + vectorSpace +
             ". Search against it is meaningless until it is cleared and rebuilt.";
    }, entry);
  }
  return state;
}

std::optional<std::string> EmbedderStampState::vectorRefusal() const {
  if (!indexState_) return std::nullopt;
  const std::string running = runningEmbedder_ ? runningEmbedder_->vectorSpace : "this model";
  if (std::holds_alternative<IndexState::Unstamped>(indexState_->value)) {
    return "this index predates embedder stamps and may not be " + running + ": clear it to rebuild";
  }
  if (const auto* mismatch = std::get_if<IndexState::Mismatch>(&indexState_->value)) {
    return "this index was built with " + mismatch->stamped + ", not " + running +
           ": switch back, or clear it to rebuild";
  }
  return std::nullopt;
}

void EmbedderStampState::restampAfterClear(StateFile<EmbedderStamp> stampFile) {
  if (!runningEmbedder_) {
    stampFile.purge();
    indexState_.reset();
    return;
  }
  auto fresh = *runningEmbedder_;
  fresh.stampedAt = std::chrono::system_clock::now();
  stampFile.write(fresh);
  indexState_ = IndexState{IndexState::Matches{}};
}

}  // namespace lattix
