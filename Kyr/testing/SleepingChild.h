// A child process that sleeps until the test kills it, for tests of process
// stamps, run records and leases against real processes. Owned by one
// thread; the destructor kills and reaps the child.
#pragma once

#include <sys/types.h>

namespace kyr::testing {

class SleepingChild {
 public:
  SleepingChild();
  ~SleepingChild();
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  pid_t pid() const { return pid_; }

  // Kills and reaps the child: afterwards its pid names no process (until
  // the system hands it out again).
  void stop();

 private:
  pid_t pid_;
  bool stopped_ = false;
};

}  // namespace kyr::testing
