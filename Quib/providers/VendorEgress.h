// The egress check: while a turn must stay on the device, no call may reach
// a hosted model vendor.
//
// The refusal reason is bound per thread for the length of a scope
// (VendorEgress::Binding). Work a bound thread hands to a thread of its own
// takes the reason along (capture refusal() and bind it there), so the
// follow-up work of an on-device turn stays inside the refusal too.
//
// Vendor hosts are matched without regard to letter case, and a subdomain
// of a vendor host counts as that vendor. The hosted backend is never
// refused.
#pragma once

#include "Quib/providers/VendorEndpoints.h"

#include <optional>
#include <string>

namespace quib {

class VendorEgress {
 public:
  // The reason vendor calls are refused on this thread, if any.
  static std::optional<std::string> refusal();

  // Binds the refusal reason (or clears it, with nothing) until destroyed,
  // then restores the reason bound before. Lives on one thread's stack.
  class Binding {
   public:
    explicit Binding(std::optional<std::string> reason);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    std::optional<std::string> previous_;
  };

  // Throws ProviderUnavailable::egressRefused(host of `endpoint`, reason)
  // for the Mistral and Tinker endpoints while a refusal is bound.
  static void check(BaseEndpoint endpoint, const VendorEndpoints& endpoints);
  // Throws ProviderUnavailable::egressRefused(the URL's host, reason) when
  // the URL's host is a vendor host (or beneath one) while a refusal is
  // bound. An absent URL and one without a host pass.
  static void check(const std::optional<std::string>& url, const VendorEndpoints& endpoints);
};

}  // namespace quib
