/*
 * Reads minisign keys and signatures and checks a signature against data hashed piece by piece.
 * The parsers cut the decoded bytes into fixed fields and refuse other lengths, so the hasher
 * works on arrays of known size. A hasher is fed through update and then asked once to verify,
 * which checks the key id, the package signature and the trusted comment in that order.
 */
#include "app/update/minisign.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "db/error.h"

namespace kr::app::update {
namespace {

// A throw inside call_once leaves the flag unset, so the next caller tries to start the library
// again.
void sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) fail("the cryptography library could not start");
  });
}

// Decoded bytes are never more than the characters read, so a buffer of the text's size is enough.
// Spaces and line ends are skipped; with no end pointer given, other stray characters make the
// decoding fail.
std::vector<unsigned char> base64(std::string_view text, std::string_view what) {
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    fail(std::string(what) + " is not valid base64");
  out.resize(len);
  return out;
}

// The lines of a minisign file, without their line ends.
std::vector<std::string> lines_of(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it is emptied before the next line is
      // gathered.
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  // The last line counts even when no newline ends it.
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

MinisignKey parse_minisign_key(std::string_view base64_file) {
  sodium_ready();
  auto decoded = base64(base64_file, "the update public key");
  // The key's own line ("RW..."), as minisign prints it, decodes to the key
  // itself; the whole key file, encoded once more, to its two lines.
  const bool one_line = decoded.size() == 42 && decoded[0] == 'E' && decoded[1] == 'd';
  std::vector<unsigned char> raw;
  if (one_line) {
    raw = std::move(decoded);
  } else {
    auto lines = lines_of(decoded);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) fail("the update public key is malformed");
    raw = base64(lines[1], "the update public key");
  }
  if (raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') fail("the update public key is malformed");
  MinisignKey key;
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.public_key.begin());
  return key;
}

MinisignSignature parse_minisign_signature(std::string_view base64_file) {
  sodium_ready();
  if (base64_file.empty()) fail("the package has no signature");
  auto lines = lines_of(base64(base64_file, "the signature"));
  // The order is fixed: untrusted comment, signature, trusted comment, global signature. Further
  // lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    fail("the signature is malformed");
  auto raw = base64(lines[1], "the signature");
  // 2 algorithm letters, 8 bytes of key id and 64 of signature make 74.
  if (raw.size() != 74) fail("the signature is malformed");
  if (raw[0] == 'E' && raw[1] == 'd') fail("signatures over the unhashed package are not accepted");
  if (raw[0] != 'E' || raw[1] != 'D') fail("the signature uses an unknown algorithm");
  MinisignSignature sig;
  std::copy_n(raw.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw.begin() + 10, 64, sig.signature.begin());
  // The prefix is cut off because the global signature covers only the text after it.
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = base64(lines[3], "the signature");
  if (global.size() != 64) fail("the signature is malformed");
  std::copy(global.begin(), global.end(), sig.global_signature.begin());
  return sig;
}

MinisignHasher::MinisignHasher() {
  sodium_ready();
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignHasher::update(const void* data, std::size_t size) {
  crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
}

void MinisignHasher::verify(const MinisignKey& key, const MinisignSignature& sig) {
  if (key.key_id != sig.key_id) fail("the package was signed with another key");
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // This finishes the hash state, so the hasher cannot take more data or verify a second time.
  crypto_generichash_final(&state_, digest, sizeof digest);
  if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.public_key.data()) != 0)
    fail("the signature does not match the package");
  // The global signature is made over the 64 signature bytes followed directly by the comment,
  // which ties the comment to this one signature.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    fail("the signature's trusted comment was altered");
}

}  // namespace kr::app::update
