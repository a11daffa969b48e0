// The real KyrServer program running a service (`lattix` unless told
// `quib`) for a test: started with an
// explicit environment and working directory on an ephemeral loopback port,
// its standard output and error captured in files of the test's directory;
// and one-shot HTTP requests to it.
//
// A ServerProcess is owned by one thread. The destructor kills the program
// with SIGKILL when it still runs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/client/Client.h"

namespace lattix::e2e {

// Which service the program runs.
enum class Service { lattix, quib };

class ServerProcess {
 public:
  // Starts `KyrServer <service> <arguments>` in `directory` with exactly
  // `environment` (HOME pointed into `directory` unless given), its gRPC
  // server on an ephemeral port unless the arguments name one.
  ServerProcess(const std::filesystem::path& directory, std::vector<std::string> arguments,
                std::map<std::string, std::string> environment = {}, Service service = Service::lattix);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits for the start-up line and returns the base URL it names; nothing
  // when the process ended or did not come up within 20 s.
  std::optional<std::string> waitUntilServing();

  // Sends SIGTERM and returns the exit status.
  std::optional<int> terminate();

  // The exit status once the process ended (within 20 s), else nothing.
  std::optional<int> waitForExit();

  std::string output() const;
  std::string errors() const;
  // The program's process id; -1 when it could not be started.
  pid_t pid() const noexcept { return pid_; }

 private:
  bool hasExited();

  Service service_;
  std::filesystem::path stdout_;
  std::filesystem::path stderr_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::optional<std::string>> headers;
};

// One request to the running server, with a JSON content type when it has a
// body; `readHeaders` names reply headers to keep.
Reply send(const std::string& method, const std::string& url, std::optional<std::string> body = std::nullopt,
           http::HeaderFields headers = {}, const std::vector<std::string>& readHeaders = {});

}  // namespace lattix::e2e
