#pragma once
// Minisign signatures over update packages. Keys and signatures travel as
// base64 of the whole minisign file (comment line included). Only the
// prehashed form ("ED": BLAKE2b-512 of the file, signed with Ed25519) is
// accepted, so a package is hashed as it streams in and never held whole;
// the trusted comment is covered by the global signature and checked too.
// Every failure throws kr::Error with a short English reason.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

namespace kr::app::update {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

struct MinisignSignature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The key as the key file encoded in base64, or as the key file's own key
// line ("RW...", the one-line form).
MinisignKey parse_minisign_key(std::string_view base64_file);
MinisignSignature parse_minisign_signature(std::string_view base64_file);

// Hashes the signed bytes as they arrive.
class MinisignHasher {
 public:
  MinisignHasher();
  void update(const void* data, std::size_t size);
  // Throws unless `sig` was made over the bytes seen by `key`'s owner.
  void verify(const MinisignKey& key, const MinisignSignature& sig);

 private:
  crypto_generichash_state state_;
};

}  // namespace kr::app::update
