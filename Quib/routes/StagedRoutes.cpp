#include "Quib/routes/StagedRoutes.h"

#include <memory>

namespace quib {

std::string StagedRoutes::bracedPattern(const std::string& pattern) {
  std::string braced;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    auto end = pattern.find('/', start);
    if (end == std::string::npos) end = pattern.size();
    const std::string segment = pattern.substr(start, end - start);
    braced += segment.starts_with(':') ? "{" + segment.substr(1) + "}" : segment;
    if (end < pattern.size()) braced += '/';
    start = end + 1;
  }
  return braced;
}

void StagedRoutes::add(const std::string& method, const std::string& pattern, http::server::Handler handler) {
  http::server::Handler wrapped = std::move(handler);
  const auto name = std::make_shared<const RouteName>(RouteName{method, bracedPattern(pattern)});
  // Innermost first: the last stage added sits right around the handler.
  for (auto stage = stages_.rbegin(); stage != stages_.rend(); ++stage) {
    wrapped = [middleware = *stage, inner = std::move(wrapped), name](const http::server::Request& request,
                                                                      http::server::Context& context) {
      return middleware(request, context, *name, inner);
    };
  }
  router_.add(method, pattern, std::move(wrapped));
}

}  // namespace quib
