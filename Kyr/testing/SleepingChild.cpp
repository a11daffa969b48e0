#include "Kyr/testing/SleepingChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace kyr::testing {

SleepingChild::SleepingChild() {
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

SleepingChild::~SleepingChild() { stop(); }

void SleepingChild::stop() {
  if (pid_ <= 0 || stopped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  stopped_ = true;
}

}  // namespace kyr::testing
