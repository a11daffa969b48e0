#include "Kyr/home/PrivateFile.h"
#include "Kyr/trust/SignaturePolicy.h"
#include "Kyr/trust/StackSecret.h"
#include "Kyr/testing/TemporaryDirectory.h"
#include "platform/crypto/P256.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kyr {
namespace {

using platform::crypto::P256PrivateKey;
using testing::TemporaryDirectory;
using testing::writeFile;

class TrustSignaturePolicy : public ::testing::Test {
 protected:
  // Writes `bytes` as a program and, signed by `key`, its ".sig" beside it.
  std::filesystem::path signedProgram(const std::string& bytes, const P256PrivateKey& key) {
    const auto program = directory / "KyrServer";
    writeFile(program, bytes);
    const auto der = key.signDigestDer(platform::crypto::sha256(platform::crypto::bytesOf(bytes)));
    writeFile(directory / "KyrServer.sig", std::string(der.begin(), der.end()));
    return program;
  }

  static std::string keyHex(const P256PrivateKey& key) { return StackSecret::hex(key.publicKey().compressed()); }

  static SignatureError failureOf(const SignaturePolicy& policy, const std::filesystem::path& program) {
    try {
      policy.check(program);
    } catch (const SignatureError& error) {
      return error;
    }
    ADD_FAILURE() << "the check passed";
    return SignatureError::unreadable("", 0);
  }

  TemporaryDirectory directory;
  P256PrivateKey maker = P256PrivateKey::generate();
};

TEST_F(TrustSignaturePolicy, AcceptsTheProgramTheMakerSigned) {
  const auto program = signedProgram("\x7f" "ELF program bytes", maker);
  EXPECT_NO_THROW(SignaturePolicy::developerID(keyHex(maker)).check(program));
}

TEST_F(TrustSignaturePolicy, RejectsWhatTheMakerDidNotSign) {
  const auto policy = SignaturePolicy::developerID(keyHex(maker));
  const auto path = PrivateFile::path(directory / "KyrServer");

  // Signed under another key.
  auto program = signedProgram("program", P256PrivateKey::generate());
  EXPECT_EQ(failureOf(policy, program), SignatureError::rejected(path, EKEYREJECTED));

  // Changed after signing.
  program = signedProgram("program", maker);
  writeFile(program, "program with a patch");
  EXPECT_EQ(failureOf(policy, program), SignatureError::rejected(path, EKEYREJECTED));

  // Garbage, or far too much, in place of a signature.
  writeFile(directory / "KyrServer.sig", "not a signature");
  EXPECT_EQ(failureOf(policy, program), SignatureError::rejected(path, EKEYREJECTED));
  writeFile(directory / "KyrServer.sig", std::string(4096, '\x30'));
  EXPECT_EQ(failureOf(policy, program), SignatureError::rejected(path, EKEYREJECTED));

  // Unsigned.
  std::filesystem::remove(directory / "KyrServer.sig");
  const auto unsignedFailure = failureOf(policy, program);
  EXPECT_EQ(unsignedFailure, SignatureError::rejected(path, ENOENT));
  EXPECT_EQ(std::string(unsignedFailure.what()), path + " is not signed by Dov (" + std::to_string(ENOENT) + ")");
}

TEST_F(TrustSignaturePolicy, ReportsWhatCannotBeRead) {
  const auto missing = directory / "nothing" / ".." / "KyrServer";
  const auto failure = failureOf(SignaturePolicy::developerID(keyHex(maker)), missing);
  EXPECT_EQ(failure.kind(), SignatureError::Kind::unreadable);
  EXPECT_EQ(std::string(failure.what()), "can't read the signature of " + PrivateFile::path(missing) + " (" +
                                             std::to_string(ENOENT) + ")");

  // A key that is no P-256 public key makes the requirement unreadable.
  const auto program = signedProgram("program", maker);
  for (const std::string& badKey : {std::string(""), std::string(66, 'z'), keyHex(maker).substr(2)}) {
    const auto policy = SignaturePolicy::developerID(badKey);
    EXPECT_EQ(failureOf(policy, program), SignatureError::unreadable(*policy.requirement(), EINVAL)) << badKey;
  }
}

TEST_F(TrustSignaturePolicy, ChecksTheBytesOfTheOpenDescriptor) {
  const auto program = signedProgram("the signed program", maker);
  const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Swapping the file on disk after it was opened changes nothing for the
  // descriptor, which still holds the bytes that were signed.
  writeFile(directory / "swap", "another program");
  std::filesystem::rename(directory / "swap", program);
  const auto policy = SignaturePolicy::developerID(keyHex(maker));
  EXPECT_NO_THROW(policy.check(fd, program));
  EXPECT_THROW(policy.check(program), SignatureError);
  ::close(fd);
}

TEST_F(TrustSignaturePolicy, UncheckedPassesAnythingAndIsNotTheStandard) {
  EXPECT_NO_THROW(SignaturePolicy::unchecked().check(directory / "no such program"));
  EXPECT_FALSE(SignaturePolicy::unchecked().requirement());
  EXPECT_FALSE(SignaturePolicy::standard().isUnchecked());
  EXPECT_EQ(SignaturePolicy::standard(), SignaturePolicy::developerID(std::string(SignaturePolicy::teamID())));
  EXPECT_EQ(*SignaturePolicy::developerID("02ab").requirement(), "signed with P-256 key \"02ab\"");
}

}  // namespace
}  // namespace kyr
