#include "db/secrets/aes_gcm_blob.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "db/error.h"

namespace kr::secrets {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx new_ctx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) fail("the crypto library could not allocate a cipher");
  return ctx;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

constexpr const char* kSealFailed = "the crypto library could not seal the data";
constexpr const char* kForeignOrDamaged = "the sealed data does not open with this machine's key";

}  // namespace

void secure_random(std::uint8_t* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) fail("the system's random source failed");
}

std::string gcm_seal(const MachineKey& key, std::string_view clear) {
  std::string blob(1 + kNonceSize + clear.size() + kTagSize, '\0');
  blob[0] = static_cast<char>(kBlobVersion);
  secure_random(reinterpret_cast<std::uint8_t*>(blob.data() + 1), kNonceSize);
  unsigned char* nonce = bytes(blob) + 1;
  unsigned char* out = nonce + kNonceSize;

  CipherCtx ctx = new_ctx();
  int len = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(blob), 1) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &len, bytes(clear), static_cast<int>(clear.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out + clear.size()) != 1) {
    fail(kSealFailed);
  }
  return blob;
}

std::string gcm_unseal(const MachineKey& key, std::string_view blob) {
  if (blob.size() < 1 + kNonceSize + kTagSize) fail("the sealed data is damaged (too short)");
  if (static_cast<std::uint8_t>(blob[0]) != kBlobVersion) fail("the sealed data has an unknown format");
  const unsigned char* nonce = bytes(blob) + 1;
  const std::size_t clear_size = blob.size() - 1 - kNonceSize - kTagSize;
  const unsigned char* cipher = nonce + kNonceSize;
  std::string tag(blob.substr(blob.size() - kTagSize));
  std::string clear(clear_size, '\0');

  CipherCtx ctx = new_ctx();
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(blob), 1) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(clear), &len, cipher, static_cast<int>(clear_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(clear) + len, &len) != 1) {
    OPENSSL_cleanse(clear.data(), clear.size());
    fail(kForeignOrDamaged);
  }
  return clear;
}

}  // namespace kr::secrets
