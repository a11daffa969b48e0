// Runs the real KyrServer program for end-to-end tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace server::testing {

struct ProcessOutcome {
  int status = -1;  // the exit status; -1 when the process was killed by a signal
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // standard output
  std::string err;  // standard error
};

// The environment the program runs in: nothing of the test's own
// environment leaks in but PATH; HOME points at a scratch directory.
using Environment = std::map<std::string, std::string>;

// Runs KyrServer with `arguments` to the end and collects its output. Kills
// it (and fails the test) when it runs longer than `limit`.
ProcessOutcome runKyrServer(const std::vector<std::string>& arguments, const Environment& environment = {},
                            std::chrono::seconds limit = std::chrono::seconds(60));

// A KyrServer process running in the background, killed with the object
// when it is still running.
class RunningKyrServer {
 public:
  RunningKyrServer(const std::vector<std::string>& arguments, const Environment& environment = {});
  ~RunningKyrServer();
  RunningKyrServer(const RunningKyrServer&) = delete;
  RunningKyrServer& operator=(const RunningKyrServer&) = delete;

  // Waits until the process handles `signal` (it installed its handler).
  bool waitUntilHandling(int signal, std::chrono::milliseconds limit) const;
  void send(int signal) const;
  // Waits for the end; the outcome has no output (it goes to /dev/null).
  ProcessOutcome wait(std::chrono::seconds limit);

 private:
  pid_t pid_ = -1;
};

}  // namespace server::testing
