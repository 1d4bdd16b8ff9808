// SHA-256 digests of member bytes, computed by the platform's own implementation (BCrypt on
// Windows, nettle elsewhere), for `rfa hash` and its checks.
#ifndef PELLMOR_SHA256_H
#define PELLMOR_SHA256_H

#include <cstddef>
#include <memory>
#include <string>

class Sha256 {
 public:
  static constexpr size_t kDigestSize = 32;

  // Starts a digest; ok() is false when the platform could not give one.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool ok() const;
  // Adds the next n bytes; false once the digest has failed.
  bool Update(const void* bytes, size_t n);
  // The digest of every byte added since the start or the last Finish, as 64 lowercase hex
  // digits, and a fresh start; empty when the digest failed.
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

#endif
