// kyr-provision: provisions the stack home for the stack itself, as an app
// does on its first launch, and prints the home's path.
//
// The home is $KYR_HOME, or ~/.dov when it is unset or blank; a relative
// KYR_HOME is refused. Provisioning is safe to repeat: it only creates what
// is missing. Exit status 0 on success, 1 on failure, 64 for arguments.
#include "Kyr/home/KyrHome.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs("usage: kyr-provision\n", stderr);
    return 64;
  }
  try {
    const auto environment = kyr::KyrHome::processEnvironment();
    const auto home = kyr::KyrHome::fromEnvironment(environment).value_or(kyr::KyrHome::resolved(environment));
    home.provision(std::chrono::system_clock::now());
    std::printf("%s\n", home.description().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
    return 1;
  }
}
