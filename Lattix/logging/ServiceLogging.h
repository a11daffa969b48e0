// The memory service's logging back end: every logger writes through one
// stream handler on standard output at level debug, whatever its label.
//
// installServiceLogging() is called once, early in start-up; loggers made
// afterwards with serviceLogger() share the handler. Thread-safe.
#pragma once

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace lattix {

// Makes the standard-output handler the process's default. Calling it again
// changes nothing.
void installServiceLogging();

// A logger labelled `label` at level debug over the service's handler.
std::shared_ptr<spdlog::logger> serviceLogger(const std::string& label);

}  // namespace lattix
