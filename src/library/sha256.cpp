#include "library/sha256.hpp"

#include <sodium.h>

#include "error/hex.hpp"

namespace velnor {

std::string sha256_hex(std::string_view bytes) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;  // the hash itself needs no initialisation; this only picks the fastest code
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace velnor
