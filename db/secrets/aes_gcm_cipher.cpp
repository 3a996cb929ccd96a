/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP interface. A key enters
 * through aes_gcm_cipher, which checks its length, and the resulting object keeps a copy for later
 * calls. Each seal or open allocates a fresh context and runs one ordered chain of EVP steps,
 * where the first failure stops the rest and ends in a throw. No state passes from one call to the
 * next, so the caller must supply a new nonce for every seal under the same key.
 */
#include "db/secrets/aes_gcm_cipher.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "db/error.h"

namespace kr::secrets {

namespace {

constexpr std::size_t kTag = 16;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The smart pointer frees the context on every way out, including the throws in seal and open.
CipherCtx new_ctx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) fail("the crypto library could not allocate a cipher");
  return ctx;
}

const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// EVP receives the key as a bare pointer without a length, so this check is what keeps it from
// reading past a short key.
AesGcmCipher aes_gcm_cipher(std::string_view key) {
  if (key.size() != 32) fail("AES-256-GCM needs a key of 32 bytes, not " + std::to_string(key.size()));
  return AesGcmCipher(key);
}

std::string AesGcmCipher::seal(std::string_view nonce, std::string_view associated, std::string_view clear) const {
  // Ciphertext and tag share one buffer: 5 clear bytes give 21, with the tag written at offset 5.
  std::string out(clear.size() + kTag, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx = new_ctx();
  int len = 0;
  // The order matters: the cipher is chosen first, the nonce length is set before the nonce is
  // loaded, and the associated data goes in before the text. A null output pointer marks bytes as
  // associated data. The tag exists only after the final step.
  if (nonce.empty() ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key_), u8(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, u8(associated), static_cast<int>(associated.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, u8(clear), static_cast<int>(clear.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag), o + clear.size()) != 1) {
    fail("the crypto library could not seal the data");
  }
  return out;
}

std::string AesGcmCipher::open(std::string_view nonce, std::string_view associated, std::string_view sealed) const {
  if (sealed.size() < kTag) fail("the sealed data is shorter than its tag");
  const std::size_t n = sealed.size() - kTag;
  std::string clear(n, '\0');
  std::string tag(sealed.substr(n));
  auto* c = reinterpret_cast<unsigned char*>(clear.data());
  CipherCtx ctx = new_ctx();
  int len = 0;
  // The expected tag must be set before the final step, which is where it is compared.
  if (nonce.empty() ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key_), u8(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, u8(associated), static_cast<int>(associated.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), c, &len, u8(sealed), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), c + len, &len) != 1) {
    // Decryption writes clear bytes before the tag is verified, so they are wiped here rather than
    // left in freed memory.
    OPENSSL_cleanse(clear.data(), clear.size());
    fail("the sealed data does not open with this key");
  }
  return clear;
}

}  // namespace kr::secrets
