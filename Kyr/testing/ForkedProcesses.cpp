#include "Kyr/testing/ForkedProcesses.h"

#include <sys/wait.h>
#include <unistd.h>

namespace kyr::testing {

std::vector<int> runInProcesses(int count, const std::function<int(int index)>& work) {
  int start[2];
  if (::pipe(start) != 0) return {};
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char go;
      (void)!::read(start[0], &go, 1);  // returns 0 when the parent closes
      int result = 255;
      try {
        result = work(index);
      } catch (...) {
      }
      ::_exit(result);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // releases every child at once
  std::vector<int> statuses;
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
  }
  return statuses;
}

}  // namespace kyr::testing
