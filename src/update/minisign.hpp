// Signatures in the minisign format: an Ed25519 public key with its key id, and a
// signature file whose first signature covers the package (prehashed with BLAKE2b-512
// for the "ED" algorithm, the bytes themselves for the legacy "Ed") and whose global
// signature covers that signature and its trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace velnor::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the package's BLAKE2b-512 is signed; "Ed": the bytes
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as the deployment sets it: the base64 of a minisign public-key file (its two
// lines), or that file's text itself.
Result<PublicKey> parse_public_key(std::string_view setting);

// A signature file, as its text or the base64 of its text.
Result<Signature> parse_signature(std::string_view text);

// Checks the signature of `data` against the key: the key id, the signature of the
// package and the global signature over the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The key id and the global signature alone: the trusted comment is the key holder's,
// whatever package it comes with. Checked before a package is fetched.
Status verify_trusted_comment(const PublicKey& key, const Signature& signature);

}  // namespace velnor::update
