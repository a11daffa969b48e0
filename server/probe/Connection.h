// The connection options every probe subcommand embeds, and signing in.
#pragma once

#include <optional>
#include <string>

#include "server/probe/Environment.h"
#include "server/probe/QuibHTTP.h"

namespace CLI {
class App;
}

namespace server::probe {

// The options that say which Quib to talk to and how to authenticate:
// --base, --email, --password, --token, --secret and --app. Defaults come
// from the environment when connecting, not from the parser.
class Connection {
 public:
  // A signed-in client bound to one Quib.
  struct Session {
    QuibHTTP http;
    // The signed-in user's id in lower case; absent when the token was
    // given rather than obtained by signing in.
    std::optional<std::string> ownerId;
  };

  // Adds the six options to `command`, in their order.
  void addOptions(CLI::App& command);

  // Settles the secret, the base URL and the token, signing in when no token
  // is given. The secret of --app is the stack home's secret of that app
  // (the home from KYR_HOME, else ~/.dov). Throws CLI::ValidationError for a
  // base that is not a URL or missing credentials; ProbeError and transport
  // errors from signing in; the home's errors for --app.
  Session connect(const Environment& environment) const;
  Session connect() const { return connect(Environment::current()); }

  std::optional<std::string> base;
  std::optional<std::string> email;
  std::optional<std::string> password;
  std::optional<std::string> token;
  std::optional<std::string> secret;
  std::optional<std::string> app;
};

}  // namespace server::probe
