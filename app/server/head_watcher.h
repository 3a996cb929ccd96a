#pragma once
// One thread per server that follows the head of the change journal (its
// greatest rev) and of the domain events (their greatest cursor) and tells
// every subscriber when either moves. Idle while nobody subscribes (looks
// again every 250 ms); while someone does, reads every 300 ms on SQLite and
// 700 ms on PostgreSQL. Subscribers get the latest value at once.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "db/frame/db_state.h"

namespace kr::app::server {

struct SyncHead {
  std::optional<std::int64_t> rev;  // none when the journal could not be read
  std::int64_t cursor = 0;
  bool operator==(const SyncHead&) const = default;
};

class HeadWatcher {
 public:
  using Listener = std::function<void(const SyncHead&)>;

  explicit HeadWatcher(std::shared_ptr<db::DbState> db);
  ~HeadWatcher();
  HeadWatcher(const HeadWatcher&) = delete;
  HeadWatcher& operator=(const HeadWatcher&) = delete;

  // The listener runs on the watcher's thread (or the caller's, for the
  // value already known); it must only hand the value on.
  std::uint64_t subscribe(Listener listener);
  void unsubscribe(std::uint64_t id);

 private:
  void run();
  std::shared_ptr<db::DbState> db_;
  std::mutex m_;
  std::condition_variable wake_;
  std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
  std::uint64_t next_id_ = 1;
  std::optional<SyncHead> last_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kr::app::server
