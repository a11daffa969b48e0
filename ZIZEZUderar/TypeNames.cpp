#include "ZIZEZUderar/TypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace zizezuderar {
namespace {

std::string demangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : type.name();
}

}  // namespace

std::string qualifiedTypeName(const std::type_info& type) {
  const std::string name = demangledName(type);
  std::string joined;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (std::string_view(name).substr(at, 2) == "::") {
      joined += '.';
      ++at;
    } else {
      joined += name[at];
    }
  }
  return joined;
}

std::string unqualifiedTypeName(const std::type_info& type) {
  std::string name = demangledName(type);
  const auto templateStart = name.find('<');
  const auto lastScope = name.rfind("::", templateStart);
  if (lastScope != std::string::npos) name = name.substr(lastScope + 2);
  return name;
}

}  // namespace zizezuderar
