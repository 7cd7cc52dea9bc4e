/*
 * Parses minisign public keys and signature files and checks packages against them with libsodium.
 * Both parsers follow one path: file_text accepts plain text or its base64, lines_of splits it,
 * from_base64 decodes the binary lines, and each decoded length is checked before fixed pieces are
 * copied out. verify tests the key id and the package's signature, then ends in
 * verify_trusted_comment, which also works alone before there are package bytes. Failures come
 * back as update errors.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace velnor::update {

namespace {

Error bad_key(const std::string& why) { return Error::update("the update key is not valid: " + why); }
Error bad_signature(const std::string& why) {
  return Error::update("the package's signature is not valid: " + why);
}

// The static makes libsodium start once, even when several threads arrive together, and keeps a
// failure for good. sodium_init answers 1 when the library was started already, so the test is >=
// 0 and not == 0.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string trim(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t' || text[a] == '\r' || text[a] == '\n')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r' || text[b - 1] == '\n')) --b;
  return std::string(text.substr(a, b - a));
}

std::optional<std::string> from_base64(std::string_view text) {
  std::string clean = trim(text);
  // Base64 turns four characters into three bytes, so a buffer as long as the text is large
  // enough; it is cut to the decoded length below.
  std::string out(clean.size(), '\0');
  std::size_t length = 0;
  // No characters are ignored and no end pointer is given, so a stray character inside or after
  // the base64 fails the whole decoding.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), clean.data(),
                        clean.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Blank lines in the middle are kept, because the parsers pick lines by index. A final newline
// adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The file's text: given as it is (its first line is the untrusted comment), or as the
// base64 of that text.
std::optional<std::string> file_text(std::string_view setting) {
  std::string clean = trim(setting);
  if (clean.starts_with("untrusted comment:")) return clean;
  auto decoded = from_base64(clean);
  if (!decoded || !decoded->starts_with("untrusted comment:")) return std::nullopt;
  return decoded;
}

// Does no bounds check: the caller must have made sure that `bytes` holds at least at + N bytes,
// as the parsers do by requiring an exact length first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::string& bytes, std::size_t at) {
  std::memcpy(out.data(), bytes.data() + at, N);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view setting) {
  auto text = file_text(setting);
  if (!text) return bad_key("it is not a minisign public key");
  auto lines = lines_of(*text);
  if (lines.size() < 2) return bad_key("it has no key line");
  auto bytes = from_base64(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!bytes || bytes->size() != 42) return bad_key("its key line is not a minisign key");
  if (bytes->compare(0, 2, "Ed") != 0) return bad_key("its algorithm is not Ed25519");
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<Signature> parse_signature(std::string_view given) {
  auto text = file_text(given);
  if (!text) return bad_signature("it is not a minisign signature");
  auto lines = lines_of(*text);
  if (lines.size() < 4) return bad_signature("it is cut short");
  auto first = from_base64(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!first || first->size() != 74) return bad_signature("its signature line is damaged");
  Signature sig;
  // The two algorithms differ only in the case of one letter, so this comparison must stay
  // case-sensitive.
  if (first->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (first->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else {
    return bad_signature("its algorithm is unknown");
  }
  copy_into(sig.key_id, *first, 2);
  copy_into(sig.signature, *first, 10);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (!lines[2].starts_with(kTrusted)) return bad_signature("it has no trusted comment");
  // Stored without its prefix, because the global signature covers only the text after it.
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return bad_signature("its global signature is damaged");
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

Status verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return Error::update("the signature library did not start");
  if (key.key_id != signature.key_id) {
    return Error::update("the package is signed with another key than this application trusts");
  }
  // The signed message is the 64 raw signature bytes followed directly by the comment. Building
  // the string from a range keeps zero bytes that a C string would end at.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0) {
    return Error::update("the signature's trusted comment does not match its signature");
  }
  return {};
}

Status verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (!sodium_ready()) return Error::update("the signature library did not start");
  if (key.key_id != signature.key_id) {
    return Error::update("the package is signed with another key than this application trusts");
  }
  int checked = -1;
  if (signature.prehashed) {
    // A prehashed signature covers this 64-byte unkeyed BLAKE2b digest, so the digest takes the
    // place of the data in the check.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                          key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(),
                                          reinterpret_cast<const unsigned char*>(data.data()),
                                          data.size(), key.key.data());
  }
  if (checked != 0) return Error::update("the package does not match its signature");
  // A matching package is not enough: the comment, which download reads the version from, has to
  // be proven by the global signature too.
  return verify_trusted_comment(key, signature);
}

}  // namespace velnor::update
