#include "server/probe/Connection.h"

#include <CLI/CLI.hpp>

#include "Kyr/home/KyrHome.h"
#include "Kyr/home/KyrHomeError.h"
#include "Kyr/trust/StackIdentity.h"
#include "http/client/Url.h"
#include "platform/unicode/CaseMapping.h"

namespace server::probe {
namespace {

constexpr const char* kDefaultBase = "http://127.0.0.1:8080";
constexpr const char* kDefaultAppBase = "http://127.0.0.1:47080";

void addTextOption(CLI::App& command, const std::string& name, std::optional<std::string>& target,
                   const std::string& help) {
  command.add_option_function<std::string>(name, [&target](const std::string& value) { target = value; }, help);
}

// The stack home's secret of the app (or of the stack, for "kyr"). The name
// must be an identity's name, so it can never point outside secrets/.
std::string appSecret(const std::string& app, const Environment& environment) {
  const auto identity = kyr::StackIdentity::fromRawValue(app);
  if (!identity) throw kyr::KyrHomeError::invalidAppName(app);
  const kyr::KyrHome home = kyr::KyrHome::fromEnvironment(environment.variables())
                                .value_or(kyr::KyrHome::resolved(environment.variables()));
  auto secret = home.readSecret(*identity);
  if (!secret) throw kyr::KyrHomeError::missing(home.secretFile(*identity).string());
  return *secret;
}

// The option's value when it was given, else the environment variable's.
std::optional<std::string> optionOrVariable(const std::optional<std::string>& option, const Environment& environment,
                                            const char* variable) {
  return option ? option : environment.value(variable);
}

}  // namespace

void Connection::addOptions(CLI::App& command) {
  addTextOption(command, "--base", base,
                "Quib base URL (default $QUIB_BASE, else http://127.0.0.1:8080, or :47080 with --app).");
  addTextOption(command, "--email", email, "Sign-in email (default $QUIB_DEV_EMAIL).");
  addTextOption(command, "--password", password, "Sign-in password (default $QUIB_DEV_PASSWORD).");
  addTextOption(command, "--token", token, "Bearer token instead of signing in (default $QUIB_TOKEN).");
  addTextOption(command, "--secret", secret, "Stack secret for X-Morvane-Secret (a KYR_HOME or single-app Quib).");
  addTextOption(command, "--app", app, "Read the stack secret from $KYR_HOME/secrets/<app> (e.g. morvane).");
}

Connection::Session Connection::connect(const Environment& environment) const {
  std::optional<std::string> stackSecret = secret;
  if (!stackSecret && app) stackSecret = appSecret(*app, environment);

  const std::string baseText =
      optionOrVariable(base, environment, "QUIB_BASE").value_or(app ? kDefaultAppBase : kDefaultBase);
  if (!http::isHttpUrl(baseText)) throw CLI::ValidationError("--base is not a URL");

  if (auto bearer = optionOrVariable(token, environment, "QUIB_TOKEN")) {
    return Session{QuibHTTP(baseText, std::move(bearer), stackSecret), std::nullopt};
  }

  const auto signInEmail = optionOrVariable(email, environment, "QUIB_DEV_EMAIL");
  const auto signInPassword = optionOrVariable(password, environment, "QUIB_DEV_PASSWORD");
  if (!signInEmail || !signInPassword) {
    throw CLI::ValidationError("Pass --token, or --email/--password (or QUIB_DEV_EMAIL/QUIB_DEV_PASSWORD).");
  }
  QuibHTTP client(baseText, std::nullopt, stackSecret);
  const QuibHTTP::SignIn signedIn = client.signIn(*signInEmail, *signInPassword);
  client.setToken(signedIn.accessToken);
  return Session{std::move(client), platform::unicode::lowercased(signedIn.userId)};
}

}  // namespace server::probe
