// The chunks of one streamed chat answer, in the order the stream sends
// them: for each model event a reasoning chunk and a content chunk, the
// first chunk also carrying the role, the turn's references and its
// personality; then the held-back remainder, the contribution chunk and the
// diagnostics chunk; then the terminator.
//
// Citation markers ("[[n]]", n of one to three digits) are taken out of the
// content before it is sent, and an unfinished marker at the end of the
// text so far is held back until a later event completes or breaks it, so
// the client never sees a marker. The text the client received is kept
// (`receivedText`): the contribution's spans must be measured over it, not
// over the model's text with its markers (`modelText`).
//
// One stream per object, fed from one thread.
#pragma once

#include "Quib/api/ChatResponses.h"
#include "Quib/providers/StreamDelta.h"
#include "Quib/varo/Markers.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class ChatChunkStream {
 public:
  // What every chunk of the stream carries, and what the first one adds.
  struct Turn {
    std::string id;
    std::int64_t created = 0;
    std::string model;
    std::vector<DocumentReference> references;
    std::optional<std::string> personality;
    bool autoMemory = false;
  };

  explicit ChatChunkStream(Turn turn) : turn_(std::move(turn)) {}

  // The chunks of one model event. An event with steering diagnostics
  // keeps them (replacing earlier ones) and yields none; a text event
  // yields its reasoning chunk and its content chunk when it released
  // text; the first text event yields at least one chunk.
  std::vector<ChatCompletionChunkResponse> onEvent(const StreamDelta& event);

  // The chunk of the held-back text after the model's last event, if any
  // text is held. After it `receivedText` is the whole visible answer, over
  // which the turn's contribution is measured.
  std::vector<ChatCompletionChunkResponse> flush();
  // The chunks after the model's last event: the held-back text (unless
  // flushed already), the contribution chunk when `contribution` is given,
  // and the diagnostics chunk when the model reported any.
  std::vector<ChatCompletionChunkResponse> finish(const std::optional<Varo::Contribution>& contribution);

  // The answer text the client received, markers taken out.
  const std::string& receivedText() const noexcept { return received_; }
  // The answer text as the model wrote it, markers included.
  const std::string& modelText() const noexcept { return modelText_; }

  // The server-sent event of a chunk, "data: <JSON>\n\n"; nothing when the
  // chunk cannot be written (a number JSON cannot hold, or text that is not
  // UTF-8), so the stream goes on without it.
  static std::optional<std::string> eventLine(const ChatCompletionChunkResponse& chunk);
  // The stream's terminator.
  static constexpr std::string_view done = "data: [DONE]\n\n";

 private:
  ChatCompletionChunkResponse chunk(std::optional<ChatCompletionDelta> delta);

  Turn turn_;
  bool started_ = false;
  Varo::MarkerStreamFilter markers_;
  std::string received_;
  std::string modelText_;
  std::optional<LocalOrlanzaDiagnostics> diagnostics_;
};

}  // namespace quib
