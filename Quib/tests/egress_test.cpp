#include "Quib/providers/EmbeddingWire.h"
#include "Quib/providers/ProviderUnavailable.h"
#include "Quib/testing/Router.h"

#include <gtest/gtest.h>

#include <thread>

namespace quib {
namespace {

using nlohmann::json;
using testing::Router;

VendorEndpoints publicEndpoints() {
  VendorEndpoints endpoints;
  endpoints.tinker = "https://Tinker.Example.com";
  return endpoints;
}

TEST(VendorEgress, RefusesVendorHostsOnlyWhileBound) {
  VendorEndpoints endpoints = publicEndpoints();
  EXPECT_NO_THROW(VendorEgress::check(BaseEndpoint::mistral, endpoints));
  VendorEgress::Binding binding("on-device turn");
  try {
    VendorEgress::check(BaseEndpoint::mistral, endpoints);
    FAIL() << "passed";
  } catch (const ProviderUnavailable& error) {
    EXPECT_STREQ(error.what(), "Refused to call api.mistral.ai during on-device turn.");
  }
  EXPECT_NO_THROW(VendorEgress::check(BaseEndpoint::supabase, endpoints));

  struct Case {
    std::optional<std::string> url;
    bool refused;
  } cases[] = {
      {std::nullopt, false},
      {"mailto:someone", false},
      {"https://api.mistral.ai/v1/chat/completions", true},
      {"https://API.Mistral.AI/v1", true},
      {"https://eu.api.mistral.ai:443/v1", true},
      {"https://api.mistral.ai./v1", true},
      {"https://user@tinker.example.COM/x", true},
      {"https://notapi.mistral.ai/v1", false},
      {"https://api.mistral.ai.example.org/v1", false},
      {"https://backend.quib.invalid/rest", false},
  };
  for (const auto& c : cases) {
    if (c.refused) {
      EXPECT_THROW(VendorEgress::check(c.url, endpoints), ProviderUnavailable) << *c.url;
    } else {
      EXPECT_NO_THROW(VendorEgress::check(c.url, endpoints)) << c.url.value_or("none");
    }
  }
}

TEST(VendorEgress, BindingsNestAndRestore) {
  VendorEgress::Binding outer("on-device turn");
  {
    VendorEgress::Binding cleared(std::nullopt);
    EXPECT_FALSE(VendorEgress::refusal());
  }
  EXPECT_EQ(VendorEgress::refusal(), "on-device turn");
}

TEST(VendorEgress, AnOnDeviceTurnReachesNoVendorAndItsStreamsInheritTheRefusal) {
  Router router;
  VendorEgress::Binding binding("on-device turn");
  try {
    router.provider.run(std::string("Hi"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        LLMProvider::mistral, false, router.logger());
    FAIL() << "sent";
  } catch (const ProviderUnavailable& error) {
    EXPECT_EQ(error.kind(), ProviderUnavailable::Kind::egressRefused);
  }
  EXPECT_EQ(router.vendors.log.lines().size(), 1u);  // only the run's own line; nothing built or sent
  router.vendors.server.serveEmbeddings();
  EXPECT_NO_THROW(router.vendors.client(BaseEndpoint::supabase).request(Requests::Embedding::Get{{"a"}, "m", "float"}));

  // The stream's worker runs on its own thread with the caller's refusal.
  auto stream = router.provider.runStreamMistral({{"user", "Hi"}}, {}, "mistral-small", router.logger());
  try {
    stream.next();
    FAIL() << "streamed";
  } catch (const ProviderUnavailable& error) {
    EXPECT_EQ(error.kind(), ProviderUnavailable::Kind::egressRefused);
  }
  std::size_t sentToVendors = 0;
  for (const auto& request : router.vendors.server.requests()) sentToVendors += request.path != "/v1/embeddings";
  EXPECT_EQ(sentToVendors, 0u);
}

TEST(VendorEndpoints, AreSettingsWithPublicDefaults) {
  auto defaults = VendorEndpoints::configured({});
  EXPECT_EQ(defaults.baseURL(BaseEndpoint::mistral), "https://api.mistral.ai/");
  EXPECT_EQ(defaults.host(BaseEndpoint::mistral), "api.mistral.ai");
  auto configured = VendorEndpoints::configured({{"QUIB_TINKER_BASE_URL", "https://t.example.com/"},
                                                 {"QUIB_MISTRAL_BASE_URL", "ftp://wrong"},
                                                 {"QUIB_SUPABASE_BASE_URL", "https://b.example.com/path"}});
  EXPECT_EQ(configured.baseURL(BaseEndpoint::tinker), "https://t.example.com/services/tinker-prod/anthropic/api/");
  EXPECT_EQ(configured.mistral, defaults.mistral);
  EXPECT_EQ(configured.supabase, defaults.supabase);
  EXPECT_EQ(configured.endpoint("t.example.com"), BaseEndpoint::tinker);
  EXPECT_FALSE(configured.endpoint("T.example.com"));
}

TEST(VendorEndpoints, TheProcessSettingsReadTheProcessEnvironment) {
  ::setenv("QUIB_TINKER_BASE_URL", "https://tinker.example.net", 1);
  Metrics metrics;
  auto settings = ModelProvider::Settings::process(metrics);
  EXPECT_EQ(settings.endpoints.host(BaseEndpoint::tinker), "tinker.example.net");
  EXPECT_EQ(settings.keys, &kyr::ProviderKeyStore::process());
  EXPECT_EQ(settings.environment().at("QUIB_TINKER_BASE_URL"), "https://tinker.example.net");
  ::unsetenv("QUIB_TINKER_BASE_URL");
}

}  // namespace
}  // namespace quib
