/*
 * Seals a database image into an encrypted, authenticated archive and opens it again, in memory or
 * from file to file. Both directions share gcm_ctx for the cipher setup and run_cipher for the
 * chunk loop; the callers supply callbacks that read the input and take the output. Opening first
 * lets layout_of pick the key and offsets from the header, then decrypts. Plaintext leaves
 * run_cipher before the tag is checked, so the callers hold it aside until the result is known.
 */
#include "db/backup/backup_archive.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "db/error.h"
#include "db/secrets/aes_gcm_blob.h"
#include "db/util/codes.h"
#include "db/util/sha256.h"
#include "db/util/utf8.h"

namespace kr::db::backup {
namespace {

constexpr std::string_view kMagic2 = "KRBK2";
constexpr std::string_view kMagic1 = "KRBK1";
constexpr std::size_t kTag = 16;
constexpr std::size_t kChunk = 1 << 20;
constexpr std::string_view kSealFailed = "Echec du chiffrement de la sauvegarde";

std::string to_string(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::array<std::uint8_t, 32> sha256_raw(std::string_view a, std::string_view b) {
  std::array<std::uint8_t, 32> out{};
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, a.data(), a.size());
  SHA256_Update(&ctx, b.data(), b.size());
  SHA256_Final(out.data(), &ctx);
  return out;
}

std::string hex_of(std::span<const std::uint8_t> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// The order matters to OpenSSL: cipher first, then the nonce length, then key and nonce. A null
// result covers every failed step; sealing reports it as a failed encryption, opening through
// tag_failure.
Ctx gcm_ctx(bool encrypt, const ArchiveKey& key, std::span<const std::uint8_t> nonce) {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return nullptr;
  return ctx;
}

// Everything before the ciphertext: 5 + 12 = 17 bytes for form 1, 5 + 8 + 12 = 25 for form 2.
// layout_of relies on the same offsets, so the two must change together.
std::string header_of(const SealKey& key, const ArchiveNonce& nonce) {
  std::string h(key.form == 1 ? kMagic1 : kMagic2);
  if (key.form != 1) h += backup_key_id(key.key);
  h += to_string(nonce);
  return h;
}

// Runs the cipher over the chunks `next` hands out, passing each output chunk
// to `emit`. Encrypting, returns the tag; decrypting, checks `tag` and returns
// whether it matched.
bool run_cipher(EVP_CIPHER_CTX* ctx, bool encrypt, const std::function<std::size_t(char*, std::size_t)>& next,
                const std::function<void(std::string_view)>& emit, std::array<std::uint8_t, kTag>& tag) {
  std::vector<char> in(kChunk);
  std::vector<unsigned char> out(kChunk + 32);
  for (;;) {
    std::size_t n = next(in.data(), in.size());
    // Zero bytes means the end of the input, so a source that fails midway must say so another
    // way: seal_backup_file sets a flag, open_backup_file throws.
    if (n == 0) break;
    int len = 0;
    auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    if (update(ctx, out.data(), &len, reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(n)) != 1)
      return false;
    // When decrypting, these bytes are not yet authenticated; they count only if the function
    // returns true.
    emit({reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(len)});
  }
  int len = 0;
  if (encrypt) {
    if (EVP_EncryptFinal_ex(ctx, out.data(), &len) != 1) return false;
    emit({reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(len)});
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, tag.data()) == 1;
  }
  // The expected tag must be set before the final call, which does the comparison and fails on a
  // mismatch.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1) return false;
  if (EVP_DecryptFinal_ex(ctx, out.data(), &len) != 1) return false;
  emit({reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(len)});
  return true;
}

[[noreturn]] void fail_errno(const std::filesystem::path& p, int err) {
  fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + "): " + p.string());
}

// A file written through a descriptor so that it can be fsynced. A link
// at its name is refused rather than followed: the bytes go into the folder
// they were meant for, never into the file a link points at.
class OutFile {
 public:
  explicit OutFile(std::filesystem::path p) : path_(std::move(p)) {
    // Readable and writable by the owner alone when newly created, and emptied if it already
    // exists.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) fail_errno(path_, errno);
  }
  ~OutFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(std::string_view b) {
    while (!b.empty()) {
      // A write may take fewer bytes than asked: if 4096 of 10000 go out, the loop continues with
      // the remaining 5904. An interrupted call is simply repeated.
      ssize_t n = ::write(fd_, b.data(), b.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_errno(path_, errno);
      }
      b.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void sync_and_close() {
    if (::fsync(fd_) != 0) fail_errno(path_, errno);
    int fd = fd_;
    // Cleared before closing, so that the destructor does not close the same descriptor a second
    // time when close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) fail_errno(path_, errno);
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// Where the ciphertext and tag sit in an archive of `size` bytes, or the
// outcome that stops the opening before any decryption.
struct Layout {
  // When set, the other fields are meaningless and the caller returns this outcome at once.
  std::optional<ArchiveOutcome> stop;
  ArchiveKey key{};
  std::size_t nonce_at = 0, body_at = 0;
};

// `head` is the start of the archive, up to 25 bytes, and `size` its full length. The minimum
// sizes are header plus tag, 25 + 16 = 41 and 17 + 16 = 33, so the callers' subtraction of body_at
// and kTag cannot go below zero; at exactly the minimum the ciphertext is empty.
Layout layout_of(std::string_view head, std::size_t size, std::span<const std::optional<std::string>> candidates,
                 const std::optional<ArchiveKey>& form1_key) {
  Layout l;
  if (size < 5) return {ArchiveOutcome::NotArchive};
  if (head.substr(0, 5) == kMagic2) {
    if (size < 41) return {ArchiveOutcome::Damaged};
    auto key = find_backup_key_by_id(candidates, head.substr(5, 8));
    if (!key) return {ArchiveOutcome::NoMatchingCode};
    l.key = *key;
    l.nonce_at = 13;
    l.body_at = 25;
    return l;
  }
  if (head.substr(0, 5) == kMagic1) {
    if (size < 33) return {ArchiveOutcome::Damaged};
    if (!form1_key) return {ArchiveOutcome::NoForm1Key};
    l.key = *form1_key;
    l.nonce_at = 5;
    l.body_at = 17;
    return l;
  }
  return {ArchiveOutcome::NotArchive};
}

// Form 2 has already matched its key by id, so a failed tag points to the archive. Form 1 carries
// no key id, so a wrong key and altered bytes look the same, and the key is named.
ArchiveOutcome tag_failure(std::string_view head) {
  return head.substr(0, 5) == kMagic1 ? ArchiveOutcome::Form1KeyRejected : ArchiveOutcome::Damaged;
}

}  // namespace

std::optional<std::string> parse_backup_recovery_code(std::string_view text) {
  std::string code = normalize_code_for_parse(text);
  // 24 base32 symbols of 5 bits make 120 bits, the 15 bytes new_backup_recovery_code draws.
  if (code.size() != 24 || !base32_decode(code)) return std::nullopt;
  return code;
}

std::string display_backup_recovery_code(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); i += 4) {
    if (i) out += '-';
    out += code.substr(i, 4);
  }
  return out;
}

std::string new_backup_recovery_code() {
  std::array<std::uint8_t, 15> raw{};
  secrets::secure_random(raw.data(), raw.size());
  return base32_encode(std::span<const unsigned char>(raw.data(), raw.size()));
}

ArchiveKey backup_key_from_recovery_code(std::string_view code) { return sha256_raw(kRecoveryTag, code); }

// The first 8 raw bytes of the digest, not hex text, so the id may hold any byte value, zero
// included. The separate tag keeps it apart from the key derivation.
std::string backup_key_id(const ArchiveKey& key) { return to_string(sha256_raw(kKeyIdTag, to_string(key))).substr(0, 8); }

ArchiveKey backup_environment_key(std::string_view value) { return sha256_raw(value, {}); }

std::optional<std::string> backup_environment_value() {
  const char* v = std::getenv("KR_BACKUP_KEY");
  if (!v || !*v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

// Derives the key of each present candidate in turn and compares ids, so no decryption is tried
// with a code that does not fit.
std::optional<ArchiveKey> find_backup_key_by_id(std::span<const std::optional<std::string>> candidates,
                                                std::string_view key_id) {
  if (key_id.size() != 8) return std::nullopt;
  for (const auto& c : candidates) {
    if (!c) continue;
    auto key = backup_key_from_recovery_code(*c);
    if (backup_key_id(key) == key_id) return key;
  }
  return std::nullopt;
}

// Every sealing needs a fresh nonce: using one twice with the same key breaks the protection GCM
// gives.
ArchiveNonce random_archive_nonce() {
  ArchiveNonce n{};
  secrets::secure_random(n.data(), n.size());
  return n;
}

std::string seal_backup_bytes(std::string_view image, const SealKey& key, const ArchiveNonce& nonce) {
  std::string out = header_of(key, nonce);
  auto ctx = gcm_ctx(true, key.key, nonce);
  std::array<std::uint8_t, kTag> tag{};
  std::size_t at = 0;
  if (!ctx || !run_cipher(
                  ctx.get(), true,
                  [&](char* buf, std::size_t cap) {
                    // An image of 2.5 MiB is handed out as 1, 1 and 0.5 MiB, then as 0, which ends
                    // the loop.
                    std::size_t n = std::min(cap, image.size() - at);
                    std::memcpy(buf, image.data() + at, n);
                    at += n;
                    return n;
                  },
                  [&](std::string_view b) { out += b; }, tag))
    fail(std::string(kSealFailed));
  out += to_string(tag);
  return out;
}

std::string seal_backup_file(const std::filesystem::path& image, const std::filesystem::path& archive,
                             const SealKey& key, const ArchiveNonce& nonce) {
  std::ifstream in(image, std::ios::binary);
  if (!in) fail_errno(image, errno ? errno : ENOENT);
  OutFile out(archive);
  SHA256_CTX sha;
  SHA256_Init(&sha);
  // Header, ciphertext and tag all pass through here, so the returned digest covers exactly the
  // bytes written to the archive.
  auto emit = [&](std::string_view b) {
    SHA256_Update(&sha, b.data(), b.size());
    out.write(b);
  };
  emit(header_of(key, nonce));
  auto ctx = gcm_ctx(true, key.key, nonce);
  std::array<std::uint8_t, kTag> tag{};
  bool read_failed = false;
  bool ok = ctx && run_cipher(
                       ctx.get(), true,
                       [&](char* buf, std::size_t cap) {
                         in.read(buf, static_cast<std::streamsize>(cap));
                         // The last, short read sets the end and fail bits but not bad; its bytes
                         // are still counted by gcount, and the following read yields 0.
                         if (in.bad()) read_failed = true;
                         return read_failed ? std::size_t{0} : static_cast<std::size_t>(in.gcount());
                       },
                       emit, tag);
  // Must be looked at before `ok`: a failed read looks like the end of input to run_cipher, which
  // may then succeed on a truncated image.
  if (read_failed) fail_errno(image, EIO);
  if (!ok) fail(std::string(kSealFailed));
  emit(to_string(tag));
  out.sync_and_close();
  std::array<std::uint8_t, 32> digest{};
  SHA256_Final(digest.data(), &sha);
  return hex_of(digest);
}

ArchiveOutcome open_backup_bytes(std::string_view archive, std::span<const std::optional<std::string>> candidates,
                                 const std::optional<ArchiveKey>& form1_key, std::string& image_out) {
  // Emptied first, so the caller finds no image on any other outcome. `archive` must therefore not
  // be a view into `image_out`.
  image_out.clear();
  Layout l = layout_of(archive.substr(0, 25), archive.size(), candidates, form1_key);
  if (l.stop) return *l.stop;
  std::string_view body = archive.substr(l.body_at, archive.size() - l.body_at - kTag);
  std::array<std::uint8_t, kTag> tag{};
  std::memcpy(tag.data(), archive.data() + archive.size() - kTag, kTag);
  auto nonce = std::span(reinterpret_cast<const std::uint8_t*>(archive.data()) + l.nonce_at, 12);
  auto ctx = gcm_ctx(false, l.key, nonce);
  std::size_t at = 0;
  std::string out;
  bool ok = ctx && run_cipher(
                       ctx.get(), false,
                       [&](char* buf, std::size_t cap) {
                         std::size_t n = std::min(cap, body.size() - at);
                         std::memcpy(buf, body.data() + at, n);
                         at += n;
                         return n;
                       },
                       [&](std::string_view b) { out += b; }, tag);
  if (!ok) return tag_failure(archive);
  image_out = std::move(out);
  return ArchiveOutcome::Image;
}

// Reads header and tag first, then goes back for the ciphertext, because the tag stands at the end
// of the file. The plaintext goes to the .part file and takes the final name after both the tag
// and the image's first bytes have been checked.
OpenedArchive open_backup_file(const std::filesystem::path& archive, const std::filesystem::path& image,
                               std::span<const std::optional<std::string>> candidates,
                               const std::optional<ArchiveKey>& form1_key) {
  std::error_code ec;
  auto size = std::filesystem::file_size(archive, ec);
  if (ec) fail(ec.message() + ": " + archive.string());
  std::ifstream in(archive, std::ios::binary);
  if (!in) fail_errno(archive, errno ? errno : ENOENT);
  std::string head(std::min<std::uintmax_t>(size, 25), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  Layout l = layout_of(head, size, candidates, form1_key);
  if (l.stop) return {*l.stop, ""};
  std::array<std::uint8_t, kTag> tag{};
  in.seekg(static_cast<std::streamoff>(size - kTag));
  in.read(reinterpret_cast<char*>(tag.data()), kTag);
  // Clears any end or fail state left by the tag read, since reads on a failed stream deliver
  // nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(l.body_at));
  auto nonce = std::span(reinterpret_cast<const std::uint8_t*>(head.data()) + l.nonce_at, 12);
  auto ctx = gcm_ctx(false, l.key, nonce);
  auto part = image;
  part += ".part";
  std::string first;
  bool ok = false;
  {
    OutFile out(part);
    // Ciphertext bytes still to read, without the tag: a form 2 archive of 1000 bytes has 1000 -
    // 25 - 16 = 959.
    std::size_t left = size - l.body_at - kTag;
    try {
      ok = ctx && run_cipher(
                      ctx.get(), false,
                      [&](char* buf, std::size_t cap) {
                        std::size_t n = std::min(cap, left);
                        in.read(buf, static_cast<std::streamsize>(n));
                        // Fewer bytes than the size measured at the start promised: thrown as a
                        // file error, not reported as a damaged archive.
                        if (static_cast<std::size_t>(in.gcount()) != n) fail_errno(archive, EIO);
                        left -= n;
                        return n;
                      },
                      [&](std::string_view b) {
                        // Keeps the first 16 bytes, gathered over several chunks if need be; that
                        // is the longest signature backup_image_kind compares.
                        if (first.size() < 16) first += b.substr(0, 16 - first.size());
                        out.write(b);
                      },
                      tag);
      if (ok) out.sync_and_close();
    } catch (...) {
      // A throw from the reading or writing callbacks must not leave unverified plaintext behind.
      std::filesystem::remove(part, ec);
      throw;
    }
  }
  // The tag can be right and the content still be neither kind of database image; that case reads
  // as Damaged, while a failed cipher run goes through tag_failure.
  if (!ok || backup_image_kind(first).empty()) {
    std::filesystem::remove(part, ec);
    return {ok ? ArchiveOutcome::Damaged : tag_failure(head), ""};
  }
  std::filesystem::rename(part, image, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    fail(ec.message() + ": " + image.string());
  }
  return {ArchiveOutcome::Image, backup_image_kind(first)};
}

std::string backup_image_kind(std::string_view head) {
  // The length is given explicitly because the signature's 16th byte is a zero, which a plain
  // literal conversion would drop. A shorter head skips this comparison.
  if (head.size() >= 16 && head.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return "sqlite";
  if (head.size() >= 5 && head.substr(0, 5) == "PGDMP") return "postgres";
  return "";
}

}  // namespace kr::db::backup
