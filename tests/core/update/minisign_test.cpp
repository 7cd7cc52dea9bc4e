/*
 * Checks the reading of minisign public keys and signatures, and the verification of bytes,
 * against files that the minisign program makes while the tests run. The suite creates two key
 * pairs and one file to sign, once; check() then parses the key, parses the signature and verifies
 * the bytes, handing back the first error it meets. One test runs whole, altered and foreign
 * signatures through that path, while the other gives damaged text to the two parsers and never
 * reaches verify(). A refusal is recognised by a fragment of its message.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"
#include "update/minisign_tool.hpp"

namespace velnor::update {
namespace {

using test::MinisignKey;

class Minisign : public ::testing::Test {
 protected:
  // Done once for the suite because each key pair costs a run of the minisign program. The tests
  // leave the keys and the signed file as they are and only write signature files beside them.
  static void SetUpTestSuite() {
    dir = new test::ScratchDir();
    key = new MinisignKey(dir->path(), "key");
    other = new MinisignKey(dir->path(), "other");
    test::write_text(dir->path() / "book", "\x7f" "ELF a program of some length\n");
  }
  static void TearDownTestSuite() {
    delete key;
    delete other;
    delete dir;
  }
  static inline test::ScratchDir* dir = nullptr;
  static inline MinisignKey* key = nullptr;
  static inline MinisignKey* other = nullptr;

  static std::string data() { return test::read_text(dir->path() / "book"); }
  static Status check(const std::string& signature_text, const std::string& bytes, const MinisignKey& with) {
    auto k = parse_public_key(with.setting());
    if (!k) return std::move(k).error();
    auto s = parse_signature(signature_text);
    if (!s) return std::move(s).error();
    return verify(*k, *s, bytes);
  }
};

TEST_F(Minisign, AcceptsWhatTheToolSignsAndNothingElse) {
  std::string hashed = key->sign(dir->path() / "book");
  std::string legacy = key->sign(dir->path() / "book", true);
  std::string tampered = data();
  tampered.back() = '!';
  std::string comment_changed = hashed;
  // The searched text is 18 characters long with its newline, so the x becomes the first character
  // of the trusted comment. The newline also keeps the search from stopping at the "untrusted
  // comment" line. The signed bytes still match, so only the check of the comment can refuse this.
  comment_changed.insert(comment_changed.find("\ntrusted comment: ") + 18, "x");
  struct Case {
    const char* name;
    std::string signature;
    std::string bytes;
    const MinisignKey* with;
    const char* failure;  // nullptr: verified
  };
  const Case cases[] = {
      {"prehashed ED signature", hashed, data(), key, nullptr},
      {"legacy Ed signature", legacy, data(), key, nullptr},
      {"the signature in base64, as the description carries it", test::base64(hashed), data(), key, nullptr},
      {"one byte changed, prehashed", hashed, tampered, key, "does not match its signature"},
      {"one byte changed, legacy", legacy, tampered, key, "does not match its signature"},
      {"signed by another key", hashed, data(), other, "signed with another key"},
      {"trusted comment altered", comment_changed, data(), key, "trusted comment does not match"},
  };
  for (const auto& c : cases) {
    Status s = check(c.signature, c.bytes, *c.with);
    if (!c.failure) {
      EXPECT_TRUE(s.ok()) << c.name << ": " << (s.ok() ? "" : s.error().message());
    } else {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_NE(s.error().message().find(c.failure), std::string::npos) << c.name << ": " << s.error().message();
    }
  }
}

TEST_F(Minisign, RefusesDamagedKeysAndSignatures) {
  std::string good = key->sign(dir->path() / "book");
  struct Case {
    const char* name;
    std::string key_setting;
    std::string signature;
    const char* failure;
  };
  // The eight base64 characters decode to 6 bytes, far fewer than a minisign public key line
  // holds.
  std::string short_key = test::base64("untrusted comment: x\nRWRpfkPF\n");
  std::string cut = good.substr(0, good.find("\ntrusted comment:") + 1);
  std::string unknown_alg = good;
  // Three base64 characters carry 18 bits, enough to cover the two bytes that name the algorithm.
  // The line keeps its length, so its size gives no ground for refusal.
  unknown_alg.replace(unknown_alg.find('\n') + 1, 3, "AAA");
  const Case cases[] = {
      {"key that is not base64 of a key file", "not a key", good, "the update key is not valid"},
      {"key line of the wrong length", short_key, good, "the update key is not valid"},
      {"empty key", "", good, "the update key is not valid"},
      {"signature cut before its trusted comment", key->setting(), cut, "cut short"},
      {"signature that is no signature", key->setting(), "hello", "not a minisign signature"},
      {"signature line of another algorithm", key->setting(), unknown_alg, "signature is not valid"},
  };
  for (const auto& c : cases) {
    auto k = parse_public_key(c.key_setting);
    auto s = parse_signature(c.signature);
    // The key's error comes first, so a good signature cannot hide a bad key. "accepted" contains
    // none of the expected fragments, so wrongly accepted input fails its case.
    std::string message = !k ? k.error().message() : !s ? s.error().message() : std::string("accepted");
    EXPECT_NE(message.find(c.failure), std::string::npos) << c.name << ": " << message;
  }
}

}  // namespace
}  // namespace velnor::update
