// A child process that sleeps until the test kills it, for tests of process
// stamps, run records and leases against real processes.
#pragma once

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kyr::testing {

class SleepingChild {
 public:
  SleepingChild() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~SleepingChild() { stop(); }
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  pid_t pid() const { return pid_; }

  // Kills and reaps the child: afterwards its pid names no process (until
  // the system hands it out again).
  void stop() {
    if (pid_ <= 0 || stopped_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    stopped_ = true;
  }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

}  // namespace kyr::testing
