#include "app/update/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "app/auth/auth_context.h"
#include "app/entry/restart.h"
#include "app/info/app_info.h"
#include "app/startup/data_folder.h"
#include "app/update/minisign.h"
#include "app/update/package_unpack.h"
#include "app/update/update_check.h"
#include "app/update/update_http.h"
#include "app/update/update_settings.h"
#include "app/version.h"
#include "db/error.h"
#include "db/frame/db_state.h"
#include "db/open/sqlite_file_check.h"

namespace kr::app::update {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_installing{false};

struct InstallSlot {
  InstallSlot() {
    if (g_installing.exchange(true)) fail(std::string(kNotInstalled) + "an installation is already running");
  }
  ~InstallSlot() { g_installing = false; }
};

fs::path running_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// Why this program cannot replace its own folder, or empty.
std::string unsupported_reason(const fs::path& dir) {
  if (dir.empty()) return "the program's folder is unknown";
  if (!fs::is_regular_file(dir / "RELEASE")) return "the program does not run from an unpacked release folder";
  if (::access(dir.parent_path().c_str(), W_OK) != 0) return "the folder " + dir.parent_path().string() + " cannot be written";
  return {};
}

// The downloaded package: a 0600 file under the data folder, removed when
// this goes away.
class PackageFile {
 public:
  explicit PackageFile(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string pattern = (dir / "update-XXXXXX.part").string();
    fd_ = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd_ < 0) fail("the download file cannot be created: " + std::string(std::strerror(errno)));
    ::fchmod(fd_, 0600);
    path_ = pattern;
  }
  ~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  void write(const char* data, std::size_t size) {
    for (std::size_t off = 0; off < size;) {
      ssize_t w = ::write(fd_, data + off, size - off);
      if (w < 0) fail("the download file cannot be written: " + std::string(std::strerror(errno)));
      off += static_cast<std::size_t>(w);
    }
  }
  // The file is only read back by this process: no flush to disk needed.
  void finish() {
    if (::close(fd_) != 0) {
      fd_ = -1;
      fail("the download file cannot be written");
    }
    fd_ = -1;
  }
  const fs::path& path() const { return path_; }

 private:
  int fd_ = -1;
  fs::path path_;
};

// The staged folder beside the program, removed unless it was swapped in.
struct Staging {
  fs::path path;
  ~Staging() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void download_verify_install(App& app, const UpdateInstallSetup& setup, const fs::path& program_dir,
                             const OfferedUpdate& offer) {
  std::string pubkey = update_pubkey();
  if (pubkey.empty()) fail("no update public key is configured");
  MinisignKey key = parse_minisign_key(pubkey);
  MinisignSignature signature = parse_minisign_signature(offer.signature);
  if (!offer.url.starts_with("https://")) fail("the package address must use https");

  PackageFile file(setup.data_dir.empty() ? app_data_dir() : setup.data_dir);
  MinisignHasher hasher;
  DownloadSink sink;
  sink.chunk = [&](const char* data, std::size_t size) {
    hasher.update(data, size);
    file.write(data, size);
  };
  sink.progress = [&](std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    try {
      app.events().emit("kr-update-progress", write_update_progress(downloaded, total));
    } catch (...) {
      // A window that cannot be told does not stop the download.
    }
  };
  http_download(offer.url, setup.max_package_bytes, sink);
  file.finish();
  hasher.verify(key, signature);

  Staging staged{fs::path(program_dir.string() + ".new-" + std::to_string(::getpid()))};
  std::string release = unpack_package(file.path(), staged.path);
  if (release != offer.version)
    fail("the package holds version " + release + " where " + offer.version + " was offered");
  swap_in_folder(staged.path, program_dir, setup.file_system ? *setup.file_system : real_swap_file_system());
  staged.path.clear();
}

// The downloads ("update-XXXXXX.part", as PackageFile names them) of an
// install that ended with the process: at start, under the data folder's
// single-instance lock, no install of this folder is running.
void remove_cut_off_downloads() {
  const auto folder = data_folder_location();
  if (!folder) return;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != 18 || !name.starts_with("update-") || !name.ends_with(".part")) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

void tidy_update_leftovers() {
  remove_cut_off_downloads();
  const fs::path dir = running_program_dir();
  std::error_code ec;
  if (dir.empty() || !fs::is_regular_file(dir / "RELEASE", ec)) return;
  remove_stale_staging(dir);
}

void install_update(App& app, const std::string& auth_token) {
  {
    AuthCall call(app);
    auth::SessionUser user = auth::require_session_user(call.state(), auth_token);
    if (!auth::is_manager(user)) fail(kManagerOnly);
  }
  InstallSlot slot;
  UpdateInstallSetup setup;
  if (auto s = app.try_state<UpdateInstallSetup>()) setup = *s;
  fs::path program_dir = setup.program_dir.empty() ? running_program_dir() : setup.program_dir;
  if (std::string why = unsupported_reason(program_dir); !why.empty())
    fail(std::string(kNotInstalled) + "installing is not supported here: " + why);
  remove_stale_staging(program_dir);
  std::optional<OfferedUpdate> offer = check_for_update(kVersion);
  if (!offer) fail(kNoUpdate);
  try {
    download_verify_install(app, setup, program_dir, *offer);
  } catch (const Error& e) {
    fail(kNotInstalled + e.text());
  }
  // The exe link still names the old copy: start the one now in place.
  fs::path executable = program_dir / "kavrelo";
  auto restart = [&] {
    if (setup.restart) {
      setup.restart(executable);
      return;
    }
    entry::restart_program(executable);
  };
  // As any restart in place: under the writer's lock, so that no other
  // window's write is cut in half, a SQLite file noted as stopped cleanly.
  // This command reads beside the writer, so the writer is asked for.
  if (auto db = app.try_state<db::DbState>()) {
    try {
      db->run_writer([&](db::Connection&) {
        if (const auto* file = std::get_if<db::SqliteTarget>(&db->config().target); file && !file->path.empty())
          db::note_clean_stop(file->path);
        restart();
      });
      return;
    } catch (const Error&) {
      // A poisoned handle: start again all the same.
    }
  }
  restart();
}

}  // namespace kr::app::update
