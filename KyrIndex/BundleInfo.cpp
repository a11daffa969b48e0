#include "KyrIndex/BundleInfo.h"

#include "Kyr/home/FileContents.h"
#include "platform/json/Errors.h"
#include "platform/plist/Plist.h"

namespace kyr {

namespace {

struct ShortVersion {
  std::optional<std::string> text;

  static ShortVersion decode(const platform::plist::Decoder& in) {
    const auto value = in.object().find("CFBundleShortVersionString");
    if (!value) return {};
    try {
      return {value->string()};
    } catch (const platform::json::DecodeError&) {
      return {};
    }
  }
};

}  // namespace

std::optional<std::string> bundleShortVersion(const std::filesystem::path& bundle) {
  try {
    const auto bytes = readFileContents(bundle / "Contents" / "Info.plist");
    if (!bytes) return std::nullopt;
    return platform::plist::decode<ShortVersion>(*bytes).text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kyr
