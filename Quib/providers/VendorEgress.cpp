#include "Quib/providers/VendorEgress.h"

#include "Quib/providers/ProviderUnavailable.h"

#include <algorithm>
#include <cctype>

namespace quib {
namespace {

thread_local std::optional<std::string> boundRefusal;

std::string comparable(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

bool isAtOrBeneath(const std::string& host, const std::string& vendorHost) {
  if (vendorHost.empty()) return false;
  if (host == vendorHost) return true;
  return host.size() > vendorHost.size() && host.ends_with(vendorHost) &&
         host[host.size() - vendorHost.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> VendorEgress::refusal() { return boundRefusal; }

VendorEgress::Binding::Binding(std::optional<std::string> reason) : previous_(std::move(boundRefusal)) {
  boundRefusal = std::move(reason);
}

VendorEgress::Binding::~Binding() { boundRefusal = std::move(previous_); }

void VendorEgress::check(BaseEndpoint endpoint, const VendorEndpoints& endpoints) {
  if (!boundRefusal || endpoint == BaseEndpoint::supabase) return;
  throw ProviderUnavailable::egressRefused(endpoints.host(endpoint), *boundRefusal);
}

void VendorEgress::check(const std::optional<std::string>& url, const VendorEndpoints& endpoints) {
  if (!boundRefusal || !url) return;
  auto host = hostOf(*url);
  if (!host) return;
  std::string candidate = comparable(*host);
  for (auto vendor : {BaseEndpoint::mistral, BaseEndpoint::tinker}) {
    if (isAtOrBeneath(candidate, comparable(endpoints.host(vendor)))) {
      throw ProviderUnavailable::egressRefused(*host, *boundRefusal);
    }
  }
}

}  // namespace quib
