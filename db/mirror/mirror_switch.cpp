#include "db/mirror/mirror_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "db/backup/backup_create.h"
#include "db/backup/sqlite_copy.h"
#include "db/error.h"
#include "db/frame/error_text.h"
#include "db/frame/sqlite_connection.h"
#include "db/mirror/mirror_base64.h"
#include "db/mirror/mirror_carry.h"
#include "db/mirror/mirror_files.h"
#include "db/mirror/mirror_sql.h"
#include "db/sync/change_journal.h"

namespace kr::db {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr const char* kWorkFolder = "mirror-work";

[[noreturn]] void io_fail(int err) { fail(io_error_text(std::error_code(err, std::generic_category()))); }

// Writes (or appends) the bytes to a file that only this user may read.
void write_private(const fs::path& path, std::string_view bytes, bool append) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) io_fail(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      io_fail(err);
    }
    done += static_cast<std::size_t>(n);
  }
  // A file left by an older run keeps its mode through O_CREAT.
  const int chmod_rc = ::fchmod(fd, 0600);
  const int chmod_err = errno;
  if (::close(fd) != 0) io_fail(errno);
  if (chmod_rc != 0) io_fail(chmod_err);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

SqliteConnection& require_sqlite_connection(Connection& c) {
  auto* s = dynamic_cast<SqliteConnection*>(&c);
  if (!s) fail("mirror:not-sqlite");
  return *s;
}

std::int64_t page_size_of(Connection& c) {
  return c.one("PRAGMA page_size", {}, [](const Row& r) { return r.i64(0); });
}

// Replaces the working database's content with `source`'s, made ready in a
// private copy first: schema, main register, carried data. The last step is
// one online-backup pass that commits whole.
void switch_into(Connection& live, const fs::path& folder, const fs::path& source, const MirrorCarry& carry) {
  const fs::path work = folder / kWorkFolder;
  backup::prepare_private_work_dir(work);
  const fs::path prepared = work / "mirror-prepared.sqlite";
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      for (const char* s : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(p.string() + s), ec);
    }
  } cleanup{prepared};
  {
    auto from = backup::open_sqlite_read_only(source);
    auto copy = SqliteConnection::open(prepared, false);
    backup::online_backup_copy(*from, *copy);
    from.reset();
    // A scratch file, thrown away whatever happens: only the last pass into
    // the working database needs to reach the disk.
    copy->batch("PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF");
    // A WAL database only takes pages of its own size.
    const std::int64_t live_page_size = page_size_of(live);
    if (page_size_of(*copy) != live_page_size) copy->batch(fmt::format("PRAGMA page_size = {}; VACUUM", live_page_size));
    mirror_prepare_schema(*copy);
    mirror_carry_restore(*copy, carry);
    // The mirror file holds no journal triggers; the working database needs
    // them, so that the device's own writes reach its open windows.
    sync_triggers_install_sqlite(*copy);
  }
  auto ready = backup::open_sqlite_read_only(prepared);
  backup::online_backup_copy(*ready, live, -1);
}

// The stamps of the quotes and orders in the shop's copy at `file`: what the
// working database holds beyond them is the phone's own. A copy that cannot
// be read counts as holding none, so that nothing of the phone's is lost.
DocumentStamps stamps_of(const fs::path& file) {
  try {
    auto c = backup::open_sqlite_read_only(file);
    return mirror_document_stamps(*c);
  } catch (const Error&) {
    return {};
  }
}

// Checks the incoming copy and strips the journal's triggers; false when it
// is no shop database (the copy is then deleted).
bool accept_incoming(const fs::path& incoming) {
  auto c = SqliteConnection::open(incoming, false);
  const std::string check = c->one("PRAGMA quick_check", {}, [](const Row& r) { return r.text(0); });
  if (check != "ok" || !mirror_table_exists(*c, "products")) {
    c.reset();
    remove_quietly(incoming);
    return false;
  }
  const auto triggers =
      c->list("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr_sync1_%'", {},
              [](const Row& r) { return r.text(0); });
  // One transaction: each drop rewrites the schema, and a shop has hundreds.
  Transaction tx(*c, TxMode::Immediate);
  for (const std::string& name : triggers) c->batch("DROP TRIGGER IF EXISTS " + quote_ident(name));
  tx.commit();
  return true;
}

}  // namespace

void mirror_chunk(const fs::path& folder, std::uint32_t part, std::string_view data) {
  auto bytes = base64_decode_standard(data);
  if (!bytes) fail("mirror:not-a-shop");
  write_private(folder / kMirrorDownloadName,
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), part != 0);
}

void mirror_install_download(DbState& db, const fs::path& folder, bool another_shop) {
  const fs::path download = folder / kMirrorDownloadName;
  std::string bytes;
  {
    std::ifstream in(download, std::ios::binary);
    if (!in) fail("mirror:not-a-shop");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      in.close();
      remove_quietly(download);
      fail("mirror:not-a-shop");
    }
  }
  struct Remove {
    fs::path p;
    ~Remove() { remove_quietly(p); }
  } remove_download{download};
  mirror_install(db, folder, bytes, another_shop);
}

void mirror_install(DbState& db, const fs::path& folder, std::string_view bytes, bool another_shop) {
  if (bytes.size() < 100 || bytes.substr(0, kSqliteHeader.size()) != kSqliteHeader) fail("mirror:not-a-shop");
  const fs::path incoming = folder / kMirrorIncomingName;
  const fs::path mirror = folder / kMirrorFileName;
  // A phone already following a shop takes a new copy of it (the shop moved
  // to another database, or was copied again): the quotes and orders it
  // saved itself are known by the copy it followed until now.
  std::optional<DocumentStamps> following;
  if (present(mirror) && !another_shop) following = stamps_of(mirror);
  write_private(incoming, bytes, false);
  if (!accept_incoming(incoming)) fail("mirror:not-a-shop");
  remove_quietly(mirror);
  std::error_code ec;
  fs::rename(incoming, mirror, ec);
  if (ec) fail(io_error_text(ec));

  db.run([&](Connection& c) {
    SqliteConnection& live = require_sqlite_connection(c);
    const fs::path own = folder / kOwnShopName;
    if (!present(own)) {
      try {
        backup::copy_sqlite_with_check(live, own);
      } catch (const Error&) {
        remove_quietly(own);
        throw;
      }
    }
    MirrorCarry carry = mirror_carry_collect(live, std::nullopt);
    if (following) mirror_carry_own_documents(live, *following, carry);
    switch_into(live, folder, mirror, carry);
  });
}

void mirror_rebuild(DbState& db, const fs::path& folder, const std::optional<std::string>& machine_id) {
  if (!mirror_exists(folder)) fail("mirror:not-linked");
  const DocumentStamps shop = stamps_of(folder / kMirrorFileName);
  db.run([&](Connection& c) {
    SqliteConnection& live = require_sqlite_connection(c);
    MirrorCarry carry = mirror_carry_collect(live, machine_id);
    mirror_carry_own_documents(live, shop, carry);
    switch_into(live, folder, folder / kMirrorFileName, carry);
  });
}

void mirror_leave(DbState& db, const fs::path& folder) {
  const fs::path own = folder / kOwnShopName;
  db.run([&](Connection& c) {
    SqliteConnection& live = require_sqlite_connection(c);
    MirrorCarry carry = mirror_carry_collect(live, std::nullopt);
    // The shop's work sessions stay with the shop.
    carry.kept_rows.clear();
    if (present(own)) {
      switch_into(live, folder, own, carry);
    } else {
      mirror_prepare_schema(live);
      mirror_carry_restore(live, carry);
      sync_triggers_install_sqlite(live);
    }
  });
  remove_quietly(folder / kMirrorFileName);
  remove_quietly(own);
}

void linked_staff_clear(const fs::path& folder) {
  std::error_code ec;
  fs::remove(folder / kLinkedStaffName, ec);
  if (ec) fail(io_error_text(ec));
}

}  // namespace kr::db
