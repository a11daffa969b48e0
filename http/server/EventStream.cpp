#include "http/server/EventStream.h"

#include <string>

namespace http::server {
namespace {

void appendDataLines(std::string& out, std::string_view data) {
  for (;;) {
    const auto end = data.find('\n');
    out += "data: ";
    out += data.substr(0, end);
    out += '\n';
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
}

}  // namespace

bool EventStream::send(std::string_view data) {
  std::string event;
  appendDataLines(event, data);
  event += '\n';
  return write(event);
}

bool EventStream::send(std::string_view event, std::string_view data) {
  std::string text = "event: ";
  text += event;
  text += '\n';
  appendDataLines(text, data);
  text += '\n';
  return write(text);
}

bool EventStream::comment(std::string_view text) {
  std::string line = ": ";
  line += text;
  line += "\n\n";
  return write(line);
}

}  // namespace http::server
