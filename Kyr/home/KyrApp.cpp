#include "Kyr/home/KyrApp.h"

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/home/Text.h"
#include "platform/unicode/CaseMapping.h"
#include "platform/json/Decoder.h"
#include "platform/json/Encoder.h"

namespace kyr {
namespace {

constexpr std::string_view reservedName = "kyr";

}  // namespace

bool KyrApp::isValidName(std::string_view name) noexcept {
  if (name == reservedName) return false;
  if (name.size() < 2 || name.size() > 32) return false;
  if (name.front() < 'a' || name.front() > 'z') return false;
  for (char c : name.substr(1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::optional<KyrApp> KyrApp::fromRawValue(std::string_view name) {
  if (!isValidName(name)) return std::nullopt;
  return KyrApp(Checked{}, std::string(name));
}

std::optional<KyrApp> KyrApp::fromHeader(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return fromRawValue(platform::unicode::lowercased(text::trimmingWhitespaceAndNewlines(*value)));
}

KyrApp KyrApp::named(std::string_view name) {
  if (name == reservedName) throw KyrHomeError::reservedName(std::string(name));
  if (auto app = fromRawValue(name)) return *app;
  throw KyrHomeError::invalidAppName(std::string(name));
}

const KyrApp& KyrApp::morvane() {
  static const KyrApp app("morvane");
  return app;
}

const KyrApp& KyrApp::ormick() {
  static const KyrApp app("ormick");
  return app;
}

const KyrApp& KyrApp::nalo() {
  static const KyrApp app("nalo");
  return app;
}

const KyrApp& KyrApp::tamber() {
  static const KyrApp app("tamber");
  return app;
}

const std::vector<KyrApp>& KyrApp::allCases() {
  static const std::vector<KyrApp> apps{morvane(), ormick(), nalo()};
  return apps;
}

void KyrApp::encode(platform::json::Encoder& out) const { out.string(name_); }

KyrApp KyrApp::decode(const platform::json::Decoder& in) {
  const std::string name = in.string();
  if (auto app = fromRawValue(name)) return *app;
  in.failCorrupted(KyrHomeError::invalidAppName(name).what());
}

std::string KyrApp::displayName() const { return text::capitalizingFirst(name_); }

std::string KyrApp::displayName(const KyrHome& home) const {
  if (auto lane = home.lane(*this)) return lane->displayName;
  return displayName();
}

}  // namespace kyr
