#include "Kyr/installer/ChildOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kyr {
namespace {

// Hands every complete line of `pending` to `line` and keeps the rest.
void emitLines(std::string& pending, const std::function<void(const std::string&)>& line) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string text = pending.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line(text);
  }
  pending.erase(0, start);
}

}  // namespace

std::optional<ChildOutput::Result> ChildOutput::run(const std::vector<std::string>& command,
                                                    const std::optional<std::filesystem::path>& workingDirectory,
                                                    bool mergeErrors,
                                                    const std::function<void(const std::string&)>& line,
                                                    std::string* startError) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    if (startError) *startError = std::strerror(errno);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  if (mergeErrors) {
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::string folder = workingDirectory ? workingDirectory->string() : std::string();
  if (workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

  std::vector<std::string> arguments = command;
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = posix_spawn(&child, arguments.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (status != 0) {
    ::close(pipe[0]);
    if (startError) *startError = std::strerror(status);
    return std::nullopt;
  }

  Result result;
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      result.readError = std::strerror(errno);
      break;
    }
    if (count == 0) break;
    if (line) {
      pending.append(buffer, static_cast<std::size_t>(count));
      emitLines(pending, line);
    } else {
      result.output.append(buffer, static_cast<std::size_t>(count));
    }
  }
  if (line && !pending.empty()) line(pending);
  ::close(pipe[0]);
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
  return result;
}

}  // namespace kyr
