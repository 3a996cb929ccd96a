// The phone sync feed: GET /sync/changes (pages of what changed after a
// revision) and GET /sync/snapshot (a whole copy of the shop stamped with its
// revision). Any signed-in caller may follow them; what is private never
// leaves (see db/sync/feed_privacy.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "app/command/app_handle.h"
#include "app/server/query_reader.h"
#include "app/server/routes/route_areas.h"
#include "app/server/routes/route_frame.h"
#include "app/shop/shop_moving.h"
#include "app/startup/data_folder.h"
#include "app/version.h"
#include "db/sync/change_feed.h"
#include "db/sync/snapshot.h"
#include "db/util/ids.h"
#include "db/sync/journal_reads.h"

namespace kr::app::server {
namespace {

// 501 for a database without the change journal, else as every route.
[[noreturn]] void refuse_feed_error(const Error& e) {
  const std::string text = e.what();
  if (text.starts_with(db::kNoJournal)) refuse(501, text);
  refuse_error(e, 500);
}

// The schema of the shop's tables as this program makes them: a SQLite shop
// is brought to it at every start, a copy from PostgreSQL is made in it. A
// phone's mirror keeps the tables of the copy it came from; told another
// schema, it takes a new copy instead of pages whose columns its tables
// lack (their values dropped) or whose values their older checks refuse.
// A header, so that the page and its readers stay as they are.
void name_schema(LanResponse& r) { r.headers.emplace_back("x-kr-sync-schema", kVersion); }

LanResponse sync_changes_handler(const LanServerState& state, LanRequest& req) {
  const QueryReader q(req.query);
  const std::int64_t after = std::max<std::int64_t>(q.i64("after").value_or(0), 0);
  const std::uint64_t limit = q.u64("limit").value_or(500);
  // A phone that takes a copy when told to says so: it is told on an empty
  // page. Others get the page, the same hint on it.
  const bool takes_copies = q.u64("copies").value_or(0) == 1;
  const auto db = lan_db(state);
  try {
    LanResponse page = json_reply(db::changes_page_json(db::sync_changes_since(*db, after, limit, takes_copies)));
    name_schema(page);
    return page;
  } catch (const Error& e) {
    refuse_feed_error(e);
  }
}

// Copies built at once: two, one on a PC of fewer than four cores. A request
// beyond them is answered at once, "busy" with the seconds to wait, instead
// of waiting on a LAN worker: the LAN server has as many workers as cores
// (two at least), and copies queued there would hold up every till and
// phone behind them, and fill the disk with copies.
//
// Those told to wait are served in turn: a caller refused takes its place in
// a line, and a slot that frees is kept for the line's first. A caller that
// had no copy within kRecentCopy goes ahead of those that had one, so that
// devices asking for copy after copy cannot keep a phone from its first one:
// it is served the next time a copy ends. A caller that stops asking for
// kForgetWaiterAfter leaves the line.
class SnapshotSlots {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kForgetWaiterAfter{15};
  static constexpr std::chrono::minutes kRecentCopy{10};

  SnapshotSlots() : limit_(std::thread::hardware_concurrency() >= 4 ? 2 : 1) {}
  bool try_take(const std::string& caller) {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    std::erase_if(waiting_, [&](const Waiter& w) { return now - w.asked > kForgetWaiterAfter; });
    auto at = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.caller == caller; });
    const auto last = copied_.find(caller);
    const bool again = last != copied_.end() && now - last->second < kRecentCopy;
    // The free slots go to the first of the line; a caller not in it comes
    // after those of it that it does not go ahead of.
    const auto place = at != waiting_.end()
                           ? at
                           : again ? waiting_.end()
                                   : std::find_if(waiting_.begin(), waiting_.end(), [](const Waiter& w) { return w.again; });
    const auto ahead = static_cast<int>(place - waiting_.begin());
    if (limit_ - used_ > ahead) {
      ++used_;
      if (at != waiting_.end()) waiting_.erase(at);
      if (copied_.size() > 4096)
        std::erase_if(copied_, [&](const auto& c) { return now - c.second >= kRecentCopy; });
      copied_[caller] = now;
      return true;
    }
    if (at == waiting_.end()) waiting_.insert(place, Waiter{caller, now, again});
    else at->asked = now;
    return false;
  }
  void give_back() {
    std::lock_guard lock(m_);
    --used_;
  }

 private:
  struct Waiter {
    std::string caller;
    Clock::time_point asked;
    bool again = false;  // had a copy within kRecentCopy
  };
  const int limit_;
  std::mutex m_;
  int used_ = 0;
  std::deque<Waiter> waiting_;
  // When each caller last got a copy.
  std::unordered_map<std::string, Clock::time_point> copied_;
};


constexpr int kBusyRetrySeconds = 10;
constexpr int kMovingRetrySeconds = 30;

[[noreturn]] void refuse_for_now(std::string text, int seconds) {
  LanResponse r = text_reply(503, std::move(text));
  r.headers.emplace_back("retry-after", std::to_string(seconds));
  throw LanRefusal(std::move(r));
}

// The snapshot's file and the companions SQLite may leave beside it; removed
// whatever happened.
struct SnapshotFile {
  std::filesystem::path path;
  ~SnapshotFile() {
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      std::filesystem::remove(std::filesystem::path(path.native() + suffix), ec);
  }
};

// Copies a stopped process left behind (one that ended mid-request) may hold
// secrets not yet stripped: any older than an hour is removed. No request
// runs that long, so a copy in use is never touched.
void remove_stale_snapshots(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("shop-")) continue;
    std::error_code e;
    if (it->is_regular_file(e) && it->last_write_time(e) < cutoff && !e) fs::remove(it->path(), e);
  }
}

LanResponse snapshot_handler(const LanServerState& state, LanRequest& req) {
  namespace fs = std::filesystem;
  // Nothing is made of a shop on its way to another database: the phone
  // comes back once it has arrived (and copies it from there).
  if (shop::shop_moving())
    refuse_for_now("sync:moving: the shop's data is moving to another database; ask again in " +
                       std::to_string(kMovingRetrySeconds) + " s",
                   kMovingRetrySeconds);
  const AuthContext& who = identity(req);
  const std::string caller = who.device_id ? "device:" + *who.device_id : "person:" + who.user_id;
  const auto slots = state.app->state_or_make<SnapshotSlots>();
  if (!slots->try_take(caller))
    refuse_for_now("sync:busy: copies of the shop are being made for other devices; ask again in " +
                       std::to_string(kBusyRetrySeconds) + " s",
                   kBusyRetrySeconds);
  struct Release {
    SnapshotSlots& slots;
    ~Release() { slots.give_back(); }
  } release{*slots};

  const fs::path folder = data_folder_location().value_or(fs::temp_directory_path()) / "phone-snapshots";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) refuse(500, ec.message());
  ::chmod(folder.c_str(), 0700);
  remove_stale_snapshots(folder);

  std::string stamp = now_timestamp_text();
  for (char& ch : stamp)
    if (ch == ':' || ch == '.') ch = '-';
  // Two requests in one millisecond get files of their own.
  SnapshotFile file{folder / ("shop-" + stamp + "-" + unique_id_suffix() + ".sqlite")};
  // Created empty and private before the copy is written into it.
  const int fd = ::open(file.path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) refuse(500, std::error_code(errno, std::generic_category()).message());
  ::close(fd);

  const auto db = lan_db(state);
  std::int64_t rev = 0;
  std::string journal;
  try {
    rev = db::sync_snapshot_build(*db, file.path, &journal);
  } catch (const Error& e) {
    refuse_feed_error(e);
  }
  // Sent from the file as it is read: a shop of years is never held in
  // memory. The open descriptor keeps the copy readable after its name is
  // removed below.
  const int body_fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (body_fd < 0) refuse(500, "The snapshot file cannot be read");
  LanResponse out;
  out.status = 200;
  out.body_file = std::make_shared<OpenFile>(body_fd);
  out.content_type = "application/vnd.sqlite3";
  out.headers.emplace_back("x-kr-sync-rev", std::to_string(rev));
  out.headers.emplace_back("x-kr-sync-journal", journal);
  name_schema(out);
  return out;
}

}  // namespace

void register_sync_routes(Router& r) {
  r.get("/sync/changes", Group::Protected, sync_changes_handler);
  r.get("/sync/snapshot", Group::Protected, snapshot_handler);
}

}  // namespace kr::app::server
