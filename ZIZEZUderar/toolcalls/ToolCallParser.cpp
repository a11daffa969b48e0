#include "ZIZEZUderar/toolcalls/ToolCallParser.h"

namespace zizezuderar {

std::vector<ToolCall> ToolCallParser::parseEOS(std::string_view text, const ToolList& tools) const {
  std::vector<ToolCall> calls;
  const std::optional<std::string> tag = startTag();
  if (!tag) {
    if (auto call = parse(text, tools)) calls.push_back(std::move(*call));
    return calls;
  }
  std::size_t pieceStart = 0;
  while (pieceStart <= text.size()) {
    const std::size_t found = text.find(*tag, pieceStart);
    const std::size_t pieceEnd = found == std::string_view::npos ? text.size() : found;
    const std::string_view piece = text.substr(pieceStart, pieceEnd - pieceStart);
    if (!piece.empty()) {
      if (auto call = parse(piece, tools)) calls.push_back(std::move(*call));
    }
    if (found == std::string_view::npos) break;
    pieceStart = found + tag->size();
  }
  return calls;
}

}  // namespace zizezuderar
