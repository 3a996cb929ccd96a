/*
 * Serves the native calls of a Linux phone run with plain file operations. A call is matched by
 * method name; what has no counterpart here ends in the same refusal as a failed share. A share
 * passes two gates, the source lying in the share folder and a usable destination, before a byte
 * is copied. Both folders come from functions given at construction, and no other state is kept
 * between calls.
 */
#include "app/phone_native/linux_native_side.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/info/app_info.h"
#include "app/phone_native/share_folder.h"
#include "db/error.h"

namespace kr::phone {

namespace fs = std::filesystem;

namespace {

// An unset variable and one set to nothing look the same to callers, so both fall through to the
// next choice.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

[[noreturn]] void unavailable() { fail("phone:unavailable"); }

// Whether `file` lies inside `folder` (both made absolute and normal).
bool inside(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  // Resolves symbolic links and ".." before comparing, so "share/../x.pdf" counts as a file beside
  // the folder, not in it.
  const fs::path f = fs::weakly_canonical(file, ec);
  if (ec) return false;
  const fs::path d = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
    if (di->empty()) continue;  // the trailing separator of a folder
    // Whole components are compared, not text: "/data/share2/x" is not inside "/data/share",
    // though the string begins alike.
    if (fi == f.end() || *fi != *di) return false;
  }
  // Something must remain after the folder's components, so the folder itself is not inside
  // itself.
  return fi != f.end();
}

// Copies `from` to a new file in `folder`: its own name, else "stem-2.ext",
// "stem-3.ext" ... The name taken is never one that exists.
fs::path copy_as_new(const fs::path& from, const fs::path& folder) {
  std::ifstream in(from, std::ios::binary);
  if (!in) unavailable();
  const std::string stem = from.stem().string();
  const std::string ext = from.extension().string();
  // With "a.tar.gz" taken, the next try is "a.tar-2.gz", since only the last extension is split
  // off. After 9999 names the share is refused.
  for (int n = 1; n < 10000; ++n) {
    const fs::path target = folder / (n == 1 ? from.filename().string() : stem + "-" + std::to_string(n) + ext);
    // O_EXCL makes the test for an existing name and the creation one step, so a file that appears
    // in between is not overwritten.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      unavailable();
    }
    char buf[1 << 16];
    bool ok = true;
    // The last read usually falls short and sets the stream's end flags, yet gcount still tells
    // the bytes to write: 150000 bytes go out as 65536, 65536 and 18928.
    while (ok && in) {
      in.read(buf, sizeof buf);
      const std::streamsize got = in.gcount();
      // A write may take only part of the block; `done` marks where the next one continues.
      for (std::streamsize done = 0; ok && done < got;) {
        const ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += w;
      }
    }
    // Reaching the end of the file does not set bad(); a read error does, and must not pass for a
    // complete copy.
    ok = ok && !in.bad();
    // Closed on failure too, and checked because some write errors are reported only here.
    if (::close(fd) != 0) ok = false;
    // A half-written copy is removed, so that the destination never keeps it under the name of a
    // good one.
    if (!ok) {
      std::error_code ec;
      fs::remove(target, ec);
      unavailable();
    }
    return target;
  }
  unavailable();
}

}  // namespace

fs::path share_destination() {
  if (auto v = env_text("KR_PHONE_SHARE_DIR"); !v.empty()) return v;
  if (auto d = app::xdg_user_dir("DOWNLOAD")) return *d;
  if (auto home = env_text("HOME"); !home.empty()) return fs::path(home) / "Downloads";
  return {};
}

LinuxNativeSide::LinuxNativeSide(std::function<fs::path()> share_folder, std::function<fs::path()> destination)
    : share_folder_(std::move(share_folder)), destination_(std::move(destination)) {}

nlohmann::json LinuxNativeSide::call(std::string_view m, const nlohmann::json& payload) {
  if (m == method::kShareFile) return share_file(payload);
  if (m == method::kCacheSize) return cache_bytes();
  if (m == method::kCacheClear) {
    // A failed clearing is not an error to the caller, who sees from the size returned how much is
    // left.
    try {
      prepare_share_folder();
    } catch (const Error&) {
      // What could not be removed is still counted below.
    }
    return cache_bytes();
  }
  if (m == method::kDiscoverySwitch) return nullptr;
  unavailable();
}

nlohmann::json LinuxNativeSide::share_file(const nlohmann::json& payload) {
  const auto path = payload.find("path");
  if (path == payload.end() || !path->is_string()) unavailable();
  const fs::path file = path->get<std::string>();
  // Only what the core put into the share folder leaves through here.
  std::error_code ec;
  if (!inside(file, share_folder_()) || !fs::is_regular_file(file, ec)) unavailable();
  const fs::path folder = destination_();
  if (folder.empty()) unavailable();
  fs::create_directories(folder, ec);
  // This test decides, not the error of create_directories, so a folder that already exists is as
  // good as a new one.
  if (!fs::is_directory(folder, ec)) unavailable();
  copy_as_new(file, folder);
  return nullptr;
}

std::uint64_t LinuxNativeSide::cache_bytes() {
  std::uint64_t total = 0;
  std::error_code ec;
  const fs::path folder = share_folder_();
  if (!fs::is_directory(folder, ec)) return 0;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Kept apart from `ec`, which ends the walk: one unreadable file is left out of the sum and
    // the rest is still counted.
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) {
      const auto n = it->file_size(size_ec);
      // On error file_size gives the largest value of its type; adding that would wrap the total.
      if (!size_ec) total += n;
    }
  }
  return total;
}

}  // namespace kr::phone
