/*
 * Makes version-4 UUIDs: 16 bytes come from getrandom, or from fallback_bytes when that fails,
 * then the version and variant bits are set over them and the result is spelled in hexadecimal.
 * The only state shared between calls is the fallback's atomic counter.
 */
#include "velnor/id.hpp"

#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "error/hex.hpp"

namespace velnor {
namespace {

// Only when the kernel refuses entropy: distinct ids still, from a counter, the clock
// and a per-process seed.
void fallback_bytes(std::array<unsigned char, 16>& bytes) {
  static std::atomic<std::uint64_t> counter{0};
  const auto now = static_cast<std::uint64_t>(
      std::chrono::system_clock::now().time_since_epoch().count());
  // The counter tells apart calls that fall in the same clock tick, even from several threads. The
  // clock is split in two because seed_seq works on 32-bit values.
  std::seed_seq seed{static_cast<std::uint32_t>(now), static_cast<std::uint32_t>(now >> 32),
                     static_cast<std::uint32_t>(counter.fetch_add(1)),
                     static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&counter))};
  std::mt19937_64 engine(seed);
  const std::uint64_t a = engine();
  const std::uint64_t b = engine();
  std::memcpy(bytes.data(), &a, 8);
  std::memcpy(bytes.data() + 8, &b, 8);
}

}  // namespace

std::string new_id() {
  std::array<unsigned char, 16> bytes{};
  std::size_t have = 0;
  while (have < bytes.size()) {
    // A call may deliver fewer bytes than asked, so the next one continues after those already
    // held.
    const ssize_t n = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Overwrites all 16 bytes, including those the kernel had already given.
      fallback_bytes(bytes);
      have = bytes.size();
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  // The low four bits stay random: 0xFF becomes 0x4F, so the third group begins with 4. Below,
  // 0xFF becomes 0xBF, so the fourth begins with 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string hex =
      lower_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace velnor
