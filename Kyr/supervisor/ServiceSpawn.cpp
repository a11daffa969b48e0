// Starting a service child and waiting until it proves itself.
#include "Kyr/supervisor/ManagedServer.h"

#include "Kyr/home/PrivateFile.h"
#include "Kyr/home/RunRecord.h"
#include "Kyr/supervisor/LaunchRecord.h"
#include "Kyr/supervisor/ProcessProbe.h"
#include "platform/unicode/Utf8.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kyr {
namespace {

constexpr std::size_t kTailBytes = 16 * 1024;
constexpr std::size_t kTailLines = 20;

// The file actions and attributes of one posix_spawn call, released on
// every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

RunRecord runRecordOf(const LaunchSpec& spec, pid_t child, const StackIdentity& launcher) {
  auto binary = ProcessProbe::executablePath(child).value_or(ProcessProbe::resolvedPath(spec.executable));
  return RunRecord{ProcessStamp{child, ProcessProbe::startTime(child)}, binary, spec.ports,
                   RunRecord::Launcher{launcher, ProcessProbe::current()}, std::chrono::system_clock::now()};
}

void writeQuietly(const RunRecord& record, const std::filesystem::path& file) {
  try {
    record.write(file);
  } catch (const std::exception&) {
    // A start goes on without its record; adoption then goes by port.
  }
}

}  // namespace

pid_t ManagedServer::posixSpawn(const LaunchSpec& spec, bool newSession) {
  std::string program = PrivateFile::path(spec.executable);
  std::string logFile = PrivateFile::path(spec.logFile);
  std::string workingDirectory = PrivateFile::path(spec.workingDirectory);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str());
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attributes, flags);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);

  std::vector<std::string> arguments{program};
  arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The map keeps the names in ascending order.
  std::vector<std::string> entries;
  for (const auto& [name, value] : spec.environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = 0;
  int status = posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (status != 0) throw ManagedServerError::spawnFailed(std::strerror(status));
  return child;
}

void ManagedServer::reap(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::string ManagedServer::tail(const std::filesystem::path& logFile, std::size_t lines) {
  int fd = ::open(PrivateFile::path(logFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0) {
    off_t start = info.st_size > static_cast<off_t>(kTailBytes) ? info.st_size - static_cast<off_t>(kTailBytes) : 0;
    bytes.resize(kTailBytes);
    std::size_t filled = 0;
    while (filled < kTailBytes) {
      ssize_t count = ::pread(fd, bytes.data() + filled, kTailBytes - filled, start + static_cast<off_t>(filled));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  std::string text = platform::unicode::repairedUtf8(bytes);
  std::vector<std::string_view> pieces;
  std::string_view rest = text;
  for (;;) {
    std::size_t end = rest.find('\n');
    pieces.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::size_t first = pieces.size() > lines ? pieces.size() - lines : 0;
  std::string joined;
  for (std::size_t at = first; at < pieces.size(); ++at) {
    if (at > first) joined += '\n';
    joined += pieces[at];
  }
  return joined;
}

ServerHandle ManagedServer::spawn(Clock::time_point deadline) {
  std::string program = PrivateFile::path(spec_.executable);
  if (!isExecutableFile(program)) throw ManagedServerError::notBuilt(program);
  if (verify_) {
    try {
      verify_(spec_.executable);
    } catch (const std::exception& error) {
      throw ManagedServerError::signature(error.what());
    }
  }
  PrivateFile::ensureDirectory(std::filesystem::path(PrivateFile::path(spec_.logFile)).parent_path(), 0700);
  if (!PrivateFile::exists(spec_.workingDirectory)) PrivateFile::ensureDirectory(spec_.workingDirectory, 0700);

  pid_t child = posixSpawn(spec_, true);
  reap(child);
  try {
    LaunchRecord::of(spec_, launcher_, Clock::now()).write(LaunchRecord::url(spec_.runRecord));
  } catch (const std::exception&) {
    // Only a later relaunch needs it.
  }
  RunRecord record = runRecordOf(spec_, child, launcher_);
  writeQuietly(record, spec_.runRecord);

  for (;;) {
    if (Clock::now() >= deadline) {
      terminate(child, timings_.terminateGrace);
      deleteRunRecord();
      throw ManagedServerError::timedOut(tail(spec_.logFile, kTailLines));
    }
    if (!ProcessProbe::isAlive(child)) {
      deleteRunRecord();
      throw ManagedServerError::exited(tail(spec_.logFile, kTailLines));
    }
    StackVerdict answer = verdict();
    if (answer.isOurs() && ProcessProbe::listeningPIDs(spec_.ports.http).contains(child)) {
      RunRecord ready = runRecordOf(spec_, child, launcher_);
      ready.launcher = record.launcher;
      writeQuietly(ready, spec_.runRecord);
      return ServerHandle{child, spec_.ports, false, *answer.contract(), launcher_};
    }
    std::this_thread::sleep_for(timings_.startPause);
  }
}

}  // namespace kyr
