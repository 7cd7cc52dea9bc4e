// Verifying an update package of 100 MiB in the minisign format: BLAKE2b-512 of the
// bytes, then the Ed25519 signatures. Prints the figure; asserts nothing.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstring>
#include <string>

#include "update/minisign.hpp"

namespace {

using velnor::update::PublicKey;
using velnor::update::Signature;

// Only the call to verify is timed: the package, the key pair and both signatures are made before
// the loop. The argument counts MiB, so 100 shifted left by 20 gives 104,857,600 bytes.
void VerifyPackage(benchmark::State& state) {
  // libsodium must be started before its other calls; a repeated start returns 1, so only a
  // negative result is a failure.
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium did not start");
    return;
  }
  std::string package(static_cast<std::size_t>(state.range(0)) << 20, '\0');
  randombytes_buf(package.data(), package.size());
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  PublicKey key;
  std::memcpy(key.key.data(), pk, sizeof pk);
  Signature sig;
  // Says that the signature covers the 64-byte digest computed below and not the package itself,
  // so the two must stay in step.
  sig.prehashed = true;
  sig.trusted_comment = "timestamp:0\tfile:velnor\thashed";
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                     nullptr, 0);
  crypto_sign_detached(sig.signature.data(), nullptr, digest, sizeof digest, sk);
  // The second signature covers the first one followed by the trusted comment, so both must be
  // final before it is made.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  crypto_sign_detached(sig.global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), sk);
  for (auto _ : state) {
    auto checked = velnor::update::verify(key, sig, package);
    if (!checked) state.SkipWithError(checked.error().message().c_str());
    benchmark::DoNotOptimize(checked);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(package.size()));
}
BENCHMARK(VerifyPackage)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
