/*
 * Makes and checks Argon2 hashes of codes. hash_passkey draws a fresh salt and lets the library
 * write the PHC string; code_matches_hash reads the parameters back out of such a string,
 * recomputes the hash with them and compares. The check goes through the library's context call so
 * that its working memory comes from take_memory and returns through give_memory, which share one
 * list of buffers under kept_m. Strings that read_phc does not take are left to the library's own
 * verifier.
 */
#include "db/auth/passkey_hash.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <argon2.h>
#include <openssl/crypto.h>

#include "db/auth/crypto_text.h"
#include "db/error.h"
#include "db/frame/test_seam.h"

namespace kr::auth {
namespace {
// Relaxed order is enough: the number is only a tally and no other data is published through it.
std::atomic<std::uint64_t> checks_made{0};

// Argon2's working memory is 19 MiB that the library allocates and frees on
// every check. Fresh memory costs a page fault per page, which on a busy or
// virtual machine takes several times the hashing itself, and the LAN
// server's checks run on many pool threads whose allocations are each fresh.
// A few buffers of that size are therefore kept for the next check. The
// library wipes a buffer before handing it back (it holds key material).
constexpr std::size_t kWorkBytes = std::size_t{kArgonMemoryKib} * 1024;
// Bounds the idle memory at 2 × 19 MiB = 38 MiB; with two buffers already kept, the next one
// returned is freed.
constexpr std::size_t kKeptBuffers = 2;
std::mutex kept_m;
std::vector<std::uint8_t*> kept;

// The kept buffers carry no size, so only a request for exactly kWorkBytes (m=19456 with p=1) may
// take one. Other sizes, and an empty list, go to malloc, outside the lock.
int take_memory(std::uint8_t** memory, std::size_t bytes) {
  if (bytes == kWorkBytes) {
    std::lock_guard l(kept_m);
    if (!kept.empty()) {
      *memory = kept.back();
      kept.pop_back();
      return ARGON2_OK;
    }
  }
  *memory = static_cast<std::uint8_t*>(std::malloc(bytes));
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// Counterpart of take_memory, with the same size test, so that the list holds buffers of
// kWorkBytes only. Each buffer came from malloc, whichever way it was taken, so free fits them
// all.
void give_memory(std::uint8_t* memory, std::size_t bytes) {
  if (bytes == kWorkBytes) {
    std::lock_guard l(kept_m);
    if (kept.size() < kKeptBuffers) {
      kept.push_back(memory);
      return;
    }
  }
  std::free(memory);
}

struct Phc {
  // Stays 1.0 when the string has no version part; hashing with another version would give a
  // different result.
  std::uint32_t version = ARGON2_VERSION_10;
  std::uint32_t m = 0, t = 0, p = 0;
  std::vector<std::uint8_t> salt, hash;
};

// PHC strings use the standard alphabet without padding.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  std::string url(text), bytes;
  for (char& c : url) {
    // These two belong to the URL alphabet alone. They are refused before '+' and '/' are mapped
    // onto them, since afterwards the two alphabets could not be told apart.
    if (c == '-' || c == '_') return std::nullopt;
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  if (!base64url_decode(url, bytes)) return std::nullopt;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::uint32_t> number_after(std::string_view part, std::string_view key) {
  if (!part.starts_with(key)) return std::nullopt;
  part.remove_prefix(key.size());
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
  // The digits must fill the rest of the part: "m=19456x", "m=" and a value beyond 32 bits all
  // give nullopt.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return v;
}

// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" (the version may be
// missing: 1.0); nullopt for anything else.
std::optional<Phc> read_phc(std::string_view phc) {
  std::vector<std::string_view> parts;
  // Starting at 1 skips the leading '$', so parts[0] is the algorithm. With a version there are
  // five parts and the parameters are parts[2]; without one there are four and they are parts[1].
  for (std::size_t at = 1; at <= phc.size();) {
    const std::size_t next = phc.find('$', at);
    parts.push_back(phc.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  Phc out;
  std::size_t i = 1;
  if (parts.size() == 5) {
    auto v = number_after(parts[1], "v=");
    if (!v) return std::nullopt;
    out.version = *v;
    i = 2;
  } else if (parts.size() != 4) {
    return std::nullopt;
  }
  const std::string_view params = parts[i];
  const std::size_t c1 = params.find(','), c2 = params.find(',', c1 == std::string_view::npos ? c1 : c1 + 1);
  if (c1 == std::string_view::npos || c2 == std::string_view::npos) return std::nullopt;
  auto m = number_after(params.substr(0, c1), "m="), t = number_after(params.substr(c1 + 1, c2 - c1 - 1), "t="),
       p = number_after(params.substr(c2 + 1), "p=");
  auto salt = from_base64(parts[i + 1]), hash = from_base64(parts[i + 2]);
  if (!m || !t || !p || !salt || !hash) return std::nullopt;
  out.m = *m;
  out.t = *t;
  out.p = *p;
  out.salt = std::move(*salt);
  out.hash = std::move(*hash);
  return out;
}

}  // namespace

std::uint64_t passkey_checks_made() { return checks_made.load(std::memory_order_relaxed); }

std::string hash_passkey(std::string_view passkey) {
  Bytes salt = random_bytes(kArgonSaltBytes);
  unsigned passes = kArgonPasses, memory_kib = kArgonMemoryKib;
  // The cost can be replaced through the test seam; the string records the cost used, so
  // code_matches_hash still checks it.
  if (const auto cost = db::seam::passkey_cost()) {
    passes = cost->passes;
    memory_kib = cost->memory_kib;
  }
  std::size_t len = argon2_encodedlen(passes, memory_kib, kArgonLanes, kArgonSaltBytes, kArgonOutputBytes, Argon2_id);
  std::string encoded(len, '\0');
  int rc = argon2id_hash_encoded(passes, memory_kib, kArgonLanes, passkey.data(), passkey.size(), salt.data(),
                                 salt.size(), kArgonOutputBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) fail(argon2_error_message(rc));
  // The length from argon2_encodedlen includes the terminating NUL, which must not stay in the
  // string.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool code_matches_hash(std::string_view code, std::string_view phc) {
  argon2_type type;
  if (phc.starts_with("$argon2id$")) type = Argon2_id;
  else if (phc.starts_with("$argon2i$")) type = Argon2_i;
  else if (phc.starts_with("$argon2d$")) type = Argon2_d;
  else return false;
  // Counted before parsing, so a malformed string with a known prefix counts too, while an unknown
  // prefix costs nothing.
  checks_made.fetch_add(1, std::memory_order_relaxed);
  const auto parsed = read_phc(phc);
  if (!parsed || parsed->hash.empty() || parsed->hash.size() > 1024) {
    std::string encoded(phc);  // the library wants a NUL-terminated text
    return argon2_verify(encoded.c_str(), code.data(), code.size(), type) == ARGON2_OK;
  }
  // The context takes non-const pointers, hence copies; the password's copy is wiped below.
  std::vector<std::uint8_t> password(code.begin(), code.end()), salt = parsed->salt;
  std::vector<std::uint8_t> computed(parsed->hash.size());
  argon2_context ctx{};
  ctx.out = computed.data();
  ctx.outlen = static_cast<std::uint32_t>(computed.size());
  ctx.pwd = password.data();
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = parsed->t;
  ctx.m_cost = parsed->m;
  ctx.lanes = parsed->p;
  ctx.threads = parsed->p;
  ctx.version = parsed->version;
  ctx.allocate_cbk = take_memory;
  ctx.free_cbk = give_memory;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const bool same =
      argon2_ctx(&ctx, type) == ARGON2_OK &&
      constant_time_equal(std::string_view(reinterpret_cast<const char*>(computed.data()), computed.size()),
                          std::string_view(reinterpret_cast<const char*>(parsed->hash.data()), parsed->hash.size()));
  // Wiped on a failed computation as well, since both outcomes reach this point.
  OPENSSL_cleanse(password.data(), password.size());
  OPENSSL_cleanse(computed.data(), computed.size());
  return same;
}

}  // namespace kr::auth
