// SHA-256 through the platform's implementation: BCrypt on Windows, nettle elsewhere (linked
// statically, so that rfa needs no library the system may lack).
#include "pellmor/sha256.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <nettle/sha2.h>
#endif

namespace {

// Each byte gives two lowercase digits, the high half first: 0xA7 becomes "a7". `digest` must hold
// kDigestSize bytes.
std::string HexOf(const unsigned char* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(Sha256::kDigestSize * 2, '0');
  for (size_t i = 0; i < Sha256::kDigestSize; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace

#if defined(_WIN32)

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  // Replaces the hash object with a new one from the same provider and sets `failed` from the
  // outcome alone, so an earlier failed Update does not outlast a restart that succeeds.
  bool Start() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    hash = nullptr;
    failed = !BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    return !failed;
  }
  // The hash goes before the provider that it was created from.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(new State) {
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    state_->algorithm = nullptr;
    state_->failed = true;
    return;
  }
  state_->Start();
}

Sha256::~Sha256() = default;

bool Sha256::ok() const { return !state_->failed; }

bool Sha256::Update(const void* bytes, size_t n) {
  // BCryptHashData takes at most 4 GiB - 1 at once.
  const unsigned char* at = static_cast<const unsigned char*>(bytes);
  // Fed in steps of at most 1 GiB, which fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5. After a
  // failure nothing more is hashed until Finish starts afresh.
  while (!state_->failed && n > 0) {
    ULONG step = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    state_->failed = !BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(at), step, 0));
    at += step;
    n -= step;
  }
  return !state_->failed;
}

std::string Sha256::Finish() {
  unsigned char digest[kDigestSize];
  bool done =
      !state_->failed && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, kDigestSize, 0));
  // A finished BCrypt hash takes no more data, so the next message needs a new object. `done` is
  // settled first because Start overwrites `failed`; a failed digest comes back as the empty
  // string.
  state_->Start();
  return done ? HexOf(digest) : std::string();
}

#else

struct Sha256::State {
  sha256_ctx context;
};

Sha256::Sha256() : state_(new State) { sha256_init(&state_->context); }

Sha256::~Sha256() = default;

bool Sha256::ok() const { return true; }

// nettle reports no errors here, so this is true for any input.
bool Sha256::Update(const void* bytes, size_t n) {
  sha256_update(&state_->context, n, static_cast<const uint8_t*>(bytes));
  return true;
}

std::string Sha256::Finish() {
  unsigned char digest[kDigestSize];
  sha256_digest(&state_->context, kDigestSize, digest);  // starts afresh, too
  return HexOf(digest);
}

#endif
