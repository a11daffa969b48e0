#include "http/client/LineSplitter.h"

#include <algorithm>

namespace http {

void LineSplitter::feed(std::string_view bytes) {
  if (position_ > 0 && position_ * 2 >= buffer_.size()) {
    buffer_.erase(0, position_);
    scanned_ = scanned_ > position_ ? scanned_ - position_ : 0;
    position_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LineSplitter::next() {
  if (pendingCarriageReturn_ && position_ < buffer_.size()) {
    if (buffer_[position_] == '\n') ++position_;
    pendingCarriageReturn_ = false;
  }
  // Bytes before scanned_ hold no terminator: a long line arriving in many
  // fragments is searched once, not once per fragment.
  const auto end = buffer_.find_first_of("\r\n", std::max(position_, scanned_));
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  std::string line = buffer_.substr(position_, end - position_);
  position_ = end + 1;
  scanned_ = position_;
  if (buffer_[end] == '\r') {
    if (position_ == buffer_.size()) {
      pendingCarriageReturn_ = true;
    } else if (buffer_[position_] == '\n') {
      ++position_;
    }
  }
  return line;
}

std::optional<std::string> LineSplitter::finish() {
  std::string last = rest();
  if (last.empty()) return std::nullopt;
  return last;
}

std::string LineSplitter::rest() {
  if (pendingCarriageReturn_ && position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
  std::string remaining = buffer_.substr(position_);
  buffer_.clear();
  position_ = 0;
  scanned_ = 0;
  pendingCarriageReturn_ = false;
  return remaining;
}

}  // namespace http
