#include "Quib/local/LocalBackend.h"

#include "array/Ops.h"

namespace quib::LocalBackend {
namespace {

std::string message(const std::string& detail) {
  return "No MLX Metal library found beside KyrServer. On-device models run on this machine's CPU through the "
         "stack's array layer, and its check failed (" +
         detail +
         "). Build KyrServer with the array layer's CPU backend (libtorch with OpenBLAS) and start it again.";
}

}  // namespace

std::optional<std::string> failure(const Environment& environment) {
  if (const auto setting = environment.find("QUIB_LOCAL_BACKEND");
      setting != environment.end() && setting->second == "off") {
    return message("QUIB_LOCAL_BACKEND is off");
  }
  try {
    const auto total = nd::sum(nd::add(nd::ones({2}), nd::full({2}, 0.5))).item<float>();
    if (total != 3.0f) return message("2 + 1 came out as " + std::to_string(total));
    return std::nullopt;
  } catch (const std::exception& error) {
    return message(error.what());
  }
}

}  // namespace quib::LocalBackend
