#include "Kyr/installer/KyrInstaller.h"

#include "Kyr/home/FileLock.h"
#include "Kyr/home/KyrContract.h"
#include "Kyr/home/KyrEnvironmentFile.h"
#include "Kyr/home/PrivateFile.h"
#include "Kyr/installer/ChildOutput.h"
#include "Kyr/installer/StagedFile.h"
#include "Kyr/supervisor/FileDigest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace kyr {
namespace {

using Outcome = KyrInstallOutcome;

std::filesystem::path signatureOf(const std::filesystem::path& program) {
  return program.parent_path() / (program.filename().string() + ".sig");
}

std::optional<std::string> digestOrNothing(const std::filesystem::path& file) {
  try {
    return FileDigest::sha256(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An open descriptor of a payload file, closed on every way out.
class OpenFile {
 public:
  explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw KyrInstallError::copyFailed(PrivateFile::path(path) + ": " + std::strerror(errno));
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const noexcept { return fd_; }
  void rewind() const { ::lseek(fd_, 0, SEEK_SET); }

 private:
  int fd_;
};

std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical;
}

}  // namespace

std::optional<KyrInstallRecord> KyrInstaller::installedRecord() const {
  if (!PrivateFile::ownerAndMode(home_.serverBinary())) return std::nullopt;
  return KyrInstallRecord::load(home_);
}

KyrInstaller::Decision KyrInstaller::decision(std::int64_t contract, const std::string& sha, const StackIdentity& by,
                                              const std::optional<KyrInstallRecord>& existing) {
  if (!existing) return Decision::install;
  if (existing->sha256 == sha) return Decision::current;
  if (by.isStack()) return Decision::install;
  if (existing->source == KyrInstallSource::local) return Decision::keep;
  if (existing->contract < contract) return Decision::install;
  if (existing->contract > contract) return Decision::keep;
  if (existing->installedBy.app() && existing->installedBy == by) {
    return Decision::install;
  }
  return Decision::keep;
}

bool KyrInstaller::isDamaged(const KyrInstallRecord& record) const {
  if (digestOrNothing(home_.serverBinary()) != record.sha256) return true;
  if (record.metallibSha256 && PrivateFile::exists(home_.metallib())) {
    return digestOrNothing(home_.metallib()) != record.metallibSha256;
  }
  return false;
}

KyrInstallOutcome KyrInstaller::installIfNeeded(const KyrInstallPayload& payload, const StackIdentity& by,
                                                const std::optional<SignaturePolicy>& policy,
                                                platform::time::Timestamp now) const {
  PrivateFile::ensureDirectory(home_.kyrDirectory(), 0700);
  PrivateFile::ensureDirectory(home_.kyrBinDirectory(), 0700);
  FileLock lock(home_.kyrInstallLockFile());
  lock.lock();
  return installLocked(payload, by, policy ? *policy : policy_, now);
}

KyrInstallOutcome KyrInstaller::installLocked(const KyrInstallPayload& payload, const StackIdentity& by,
                                              const SignaturePolicy& policy, platform::time::Timestamp now) const {
  std::filesystem::path source = resolved(payload.server);
  OpenFile program(source);
  std::string sha = FileDigest::sha256(program.fd(), source);
  program.rewind();
  std::optional<std::filesystem::path> metallib;
  if (payload.metallib) metallib = resolved(*payload.metallib);

  auto existing = installedRecord();
  Decision decided =
      existing && isDamaged(*existing) ? Decision::install : decision(payload.contract, sha, by, existing);
  auto newRecord = [&](std::optional<std::string> metallibSha) {
    return KyrInstallRecord{payload.contract,   sha, by,         payload.source, payload.checkout,
                            payload.appVersion, now, metallibSha};
  };

  if (decided == Decision::keep) return Outcome{Outcome::Kind::keptExisting, *existing, std::nullopt};
  if (decided == Decision::current) {
    KyrInstallRecord inForce = *existing;
    bool rewrite = by.isStack() && existing->source == KyrInstallSource::bundled;
    if (metallib && !PrivateFile::exists(home_.metallib())) {
      StagedFile staged(*metallib, home_.metallib(), 0644);
      staged.commit();
      auto placed = digestOrNothing(home_.metallib());
      rewrite = rewrite || placed != existing->metallibSha256;
      inForce.metallibSha256 = placed;
    }
    if (!payload.publicEnvironment.empty()) writeEnvironmentIfMissing(payload.publicEnvironment);
    if (!rewrite) return Outcome{Outcome::Kind::alreadyCurrent, *existing, std::nullopt};
    KyrInstallRecord record =
        by.isStack() && existing->source == KyrInstallSource::bundled ? newRecord(inForce.metallibSha256) : inForce;
    record.write(home_);
    return Outcome{Outcome::Kind::alreadyCurrent, record, std::nullopt};
  }

  policy.check(program.fd(), source);
  program.rewind();
  // Stage every file first; nothing replaces an installed file until all
  // copies are whole, and the record comes last.
  std::vector<StagedFile> staged;
  staged.emplace_back(program.fd(), home_.serverBinary(), 0755);
  std::string installedSha = FileDigest::sha256(staged.back().staged());
  if (PrivateFile::exists(signatureOf(source)))
    staged.emplace_back(signatureOf(source), signatureOf(home_.serverBinary()), 0644);
  std::optional<std::string> metallibSha = existing ? existing->metallibSha256 : std::nullopt;
  if (metallib) {
    staged.emplace_back(*metallib, home_.metallib(), 0644);
    metallibSha = FileDigest::sha256(staged.back().staged());
  } else if (!PrivateFile::exists(home_.metallib())) {
    metallibSha = std::nullopt;
  }
  for (auto& file : staged) file.commit();
  KyrInstallRecord record = newRecord(metallibSha);
  record.sha256 = installedSha;
  record.write(home_);
  if (!payload.publicEnvironment.empty()) writeEnvironmentIfMissing(payload.publicEnvironment);
  return Outcome{Outcome::Kind::installed, record, existing};
}

KyrInstallOutcome KyrInstaller::installLocal(const std::filesystem::path& checkout, const std::string& configuration,
                                             platform::time::Timestamp now) const {
  auto payload = KyrInstallPayload::fromCheckout(checkout, configuration);
  if (!payload) throw KyrInstallError::notBuilt(PrivateFile::path(checkout / ".build" / configuration));
  return installIfNeeded(*payload, StackIdentity::stack(), SignaturePolicy::unchecked(), now);
}

void KyrInstaller::uninstall() const {
  PrivateFile::ensureDirectory(home_.kyrDirectory(), 0700);
  FileLock lock(home_.kyrInstallLockFile());
  lock.lock();
  for (const auto& path :
       {home_.serverBinary(), signatureOf(home_.serverBinary()), home_.metallib(), home_.kyrInstallRecord()}) {
    if (PrivateFile::exists(path)) std::filesystem::remove(path);
  }
}

void KyrInstaller::verifyLocalRecord() const {
  auto info = PrivateFile::ownerAndMode(home_.kyrInstallRecord());
  if (!info || !info->isRegularFile || info->uid != ::geteuid() || info->mode != 0600) {
    throw KyrInstallError::untrustedRecord(PrivateFile::path(home_.kyrInstallRecord()));
  }
}

void KyrInstaller::verifyInstalled(const StackIdentity& identity) const {
  auto record = installedRecord();
  if (!record) throw KyrInstallError::notInstalled();
  std::string found = FileDigest::sha256(home_.serverBinary());
  if (found != record->sha256) throw KyrInstallError::modified(record->sha256, found);
  if (record->metallibSha256) {
    std::string library = digestOrNothing(home_.metallib()).value_or("");
    if (library != *record->metallibSha256) {
      throw KyrInstallError::modified(*record->metallibSha256, library, "mlx.metallib");
    }
  }
  if (record->source == KyrInstallSource::local) {
    verifyLocalRecord();
    if (identity.app() && record->contract < KyrContract::version) {
      throw KyrInstallError::localBuildBehind(record->contract, KyrContract::version, identity.displayName(home_));
    }
    return;
  }
  policy_.check(home_.serverBinary());
}

std::optional<std::string> KyrInstaller::installProblem(const StackIdentity& identity) const {
  auto record = installedRecord();
  if (!record || !identity.app() || record->source != KyrInstallSource::local ||
      record->contract >= KyrContract::version) {
    return std::nullopt;
  }
  return KyrInstallError::localBuildBehind(record->contract, KyrContract::version, identity.displayName(home_)).what();
}

void KyrInstaller::writeEnvironmentIfMissing(const std::map<std::string, std::string>& settings) const {
  KyrEnvironmentFile::update(home_, [&settings](KyrEnvironmentFile::Entries& entries) {
    for (const auto& [key, value] : settings) entries.emplace(key, value);
  });
}

void KyrInstaller::place(const std::filesystem::path& source, const std::filesystem::path& target, std::uint16_t mode) {
  StagedFile staged(source, target, mode);
  staged.commit();
}

bool KyrInstaller::build(const std::filesystem::path& checkout, const std::string& configuration,
                         const std::function<void(const std::string&)>& line) {
  std::filesystem::path script = checkout / "Scripts" / "build-servers.sh";
  std::string name = script.filename().string();
  std::string startError;
  auto run =
      ChildOutput::run({"/bin/bash", PrivateFile::path(script), configuration}, checkout, true, line, &startError);
  if (!run) {
    line("error: " + name + ": " + startError);
    return false;
  }
  if (run->readError) line("error: reading " + name + "'s output: " + *run->readError);
  if (run->status == 0) return true;
  line("error: " + name + " exited with status " + std::to_string(run->status));
  return false;
}

}  // namespace kyr
