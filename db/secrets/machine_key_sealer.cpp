/*
 * Seals and unseals blobs with a key file that is found, created if needed, and cached in memory.
 * Both operations go through key(), which resolves the path, looks in the cache, then reads the
 * file. Only sealing may create a key, since a new key could not open an existing blob. The mutex
 * covers the cache and the file work within one sealer, while the no-replace move settles races
 * between processes.
 */
#include "db/secrets/machine_key_sealer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "db/error.h"

namespace kr::secrets {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMachineWideDir = "/var/lib/kavrelo";

// "message (os error N)", the form of every operating-system failure.
std::string os_reason(const std::string& what, int err) {
  return fmt::format("{}: {} (os error {})", what, std::strerror(err), err);
}

// A variable set to an empty string counts as unset.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// An existing readable key is enough, even in a folder this user cannot write. Without one, the
// folder must allow creating files, or, if it is missing, its parent must allow creating the
// folder.
bool machine_wide_usable() {
  const fs::path dir = kMachineWideDir;
  if (::access((dir / kMachineKeyFileName).c_str(), R_OK) == 0) return true;
  if (::access(dir.c_str(), F_OK) == 0) return ::access(dir.c_str(), W_OK | X_OK) == 0;
  return ::access(dir.parent_path().c_str(), W_OK | X_OK) == 0;
}

// Reads exactly the 32 key bytes. Returns false when the file does not exist.
bool read_key(const fs::path& file, MachineKey& key) {
  // O_NOFOLLOW makes a symbolic link in place of the key file an error rather than a path to
  // follow.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fail(os_reason(fmt::format("cannot read the machine key {}", file.string()), errno));
  }
  // The buffer is larger than the key so that an overlong file is noticed: a 40-byte file gives
  // got = 40 and is reported as damaged, just like a 20-byte one.
  std::uint8_t buf[64];
  std::size_t got = 0;
  int err = 0;
  while (got < sizeof buf) {
    const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    // A read interrupted by a signal is retried, and short reads add up until end of file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) fail(os_reason(fmt::format("cannot read the machine key {}", file.string()), err));
  if (got != key.size()) {
    OPENSSL_cleanse(buf, sizeof buf);
    fail(fmt::format("the machine key {} is damaged", file.string()));
  }
  std::memcpy(key.data(), buf, key.size());
  OPENSSL_cleanse(buf, sizeof buf);
  return true;
}

// Moves `from` to `to` unless `to` exists. Returns 0, EEXIST or another errno.
int move_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two codes mean that the rename flag is unsupported. Any other, EEXIST included, is
  // the real result.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a hard link fails the same
  // way when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Returns normally when another process won the race, so the caller must read the file afterwards
// instead of assuming that its own candidate was kept.
void create_key(const fs::path& dir, const fs::path& file) {
  std::error_code ec;
  // Must be asked before create_directories, after which the folder exists in either case.
  const bool made = !fs::exists(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) fail(os_reason(fmt::format("cannot create the machine key folder {}", dir.string()), ec.value()));
  // A folder made here holds nothing but keys: this user's alone. One that
  // existed (the machine-wide folder, a chosen one) keeps its mode.
  if (made) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);

  MachineKey fresh;
  secure_random(fresh.data(), fresh.size());
  std::uint8_t tag[8];
  secure_random(tag, sizeof tag);
  // The temporary file sits in the key's own folder because a rename or hard link cannot cross
  // file systems. The process id and random bytes keep concurrent candidates apart.
  const fs::path tmp = dir / fmt::format(".{}.tmp-{}-{:02x}{:02x}{:02x}{:02x}", kMachineKeyFileName, ::getpid(),
                                         tag[0], tag[1], tag[2], tag[3]);
  const std::string where = fmt::format("cannot write the machine key {}", file.string());

  // O_EXCL refuses a name that already exists, so the key is never written into a file that
  // someone else created.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int err = errno;
    OPENSSL_cleanse(fresh.data(), fresh.size());
    fail(os_reason(where, err));
  }
  int err = 0;
  std::size_t put = 0;
  while (put < fresh.size() && err == 0) {
    const ssize_t n = ::write(fd, fresh.data() + put, fresh.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else put += static_cast<std::size_t>(n);
  }
  OPENSSL_cleanse(fresh.data(), fresh.size());
  // The mode given to open is reduced by the umask; this sets it exactly.
  if (err == 0 && ::fchmod(fd, 0600) != 0) err = errno;
  // Flushed before the move, so that the final name does not appear over contents that a crash
  // could still lose.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = move_no_replace(tmp, file);
  ::unlink(tmp.c_str());  // gone already after a successful move
  // EEXIST means another key is already in place, which is a success here.
  if (err != 0 && err != EEXIST) fail(os_reason(where, err));

  // Flushes the directory entry so the new name survives a power loss. This is best effort: the
  // key is usable even if it fails.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

fs::path machine_key_dir() {
  if (auto dir = env("KR_MACHINE_KEY_DIR")) return *dir;
  if (machine_wide_usable()) return kMachineWideDir;
  // A relative XDG_CONFIG_HOME is skipped and HOME is tried next.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / "kavrelo";
  if (auto home = env("HOME")) return fs::path(*home) / ".config" / "kavrelo";
  fail("no folder for the machine key: neither XDG_CONFIG_HOME nor HOME is set");
}

fs::path MachineKeySealer::key_path() const { return (fixed_dir_ ? *fixed_dir_ : machine_key_dir()) / kMachineKeyFileName; }

MachineKey MachineKeySealer::key(bool create) const {
  const fs::path file = key_path();
  std::lock_guard lock(mu_);
  // A cached key is used without looking at the file again, so replacing or deleting the file has
  // no effect on this sealer while it lives.
  if (auto it = cache_.find(file); it != cache_.end()) return it->second;
  MachineKey k;
  if (!read_key(file, k)) {
    if (!create) fail(fmt::format("this machine has no key for sealed data ({} is missing)", file.string()));
    create_key(file.parent_path(), file);
    // Reads back what is on disk, which may be another process's key.
    if (!read_key(file, k)) fail(fmt::format("the machine key {} vanished after it was created", file.string()));
  }
  cache_.emplace(file, k);
  return k;
}

std::string MachineKeySealer::seal(std::string_view clear) const {
  MachineKey k = key(true);
  std::string blob = gcm_seal(k, clear);
  OPENSSL_cleanse(k.data(), k.size());
  return blob;
}

std::string MachineKeySealer::unseal(std::string_view blob) const {
  MachineKey k = key(false);
  // A destructor does the wiping because gcm_unseal throws for a blob it cannot open, and the key
  // copy must be cleared then too.
  struct Wipe {
    MachineKey& k;
    ~Wipe() { OPENSSL_cleanse(k.data(), k.size()); }
  } wipe{k};
  return gcm_unseal(k, blob);
}

const SecretSealer& machine_sealer() {
  static const MachineKeySealer sealer;
  return sealer;
}

}  // namespace kr::secrets
