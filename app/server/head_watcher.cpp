/*
 * A single thread polls the sync head and calls the listeners when it differs from the last one
 * told. The mutex guards the listeners, the last head and the stop flag, and is released for the
 * database read and for the calls. A new listener therefore registers without waiting for either.
 */
#include "app/server/head_watcher.h"

#include <vector>

#include "db/events/domain_events.h"
#include "db/sync/journal_reads.h"

namespace kr::app::server {

using namespace std::chrono_literals;

HeadWatcher::HeadWatcher(std::shared_ptr<db::DbState> db) : db_(std::move(db)), thread_([this] { run(); }) {}

HeadWatcher::~HeadWatcher() {
  {
    std::lock_guard l(m_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::uint64_t HeadWatcher::subscribe(Listener listener) {
  // Shared, so that a listener unsubscribed while run() is calling it lives until the call
  // returns; it can thus still be called just after unsubscribe().
  auto shared = std::make_shared<Listener>(std::move(listener));
  std::optional<SyncHead> known;
  std::uint64_t id;
  {
    std::lock_guard l(m_);
    id = next_id_++;
    listeners_[id] = shared;
    known = last_;
  }
  wake_.notify_all();
  if (known) (*shared)(*known);
  return id;
}

void HeadWatcher::unsubscribe(std::uint64_t id) {
  std::lock_guard l(m_);
  listeners_.erase(id);
  // Nothing is read while nobody listens, so the kept head would grow old; without it, the next
  // read counts as a change.
  if (listeners_.empty()) last_.reset();
}

void HeadWatcher::run() {
  const auto period = db_->dialect() == db::Dialect::Sqlite ? 300ms : 700ms;
  std::unique_lock l(m_);
  while (!stop_) {
    if (listeners_.empty()) {
      wake_.wait_for(l, 250ms);
      continue;
    }
    l.unlock();
    std::optional<SyncHead> head;
    try {
      // On PostgreSQL read on the feed connection, never under the lock.
      const db::SyncHeadRead h = db::sync_head_read(*db_);
      head = SyncHead{h.rev, h.cursor};
    } catch (const std::exception&) {
      head.reset();  // the cursor is unreadable: try again next round
    }
    l.lock();
    if (head && head != last_) {
      last_ = head;
      std::vector<std::shared_ptr<Listener>> to_tell;
      for (auto& [id, fn] : listeners_) to_tell.push_back(fn);
      l.unlock();
      for (auto& fn : to_tell) (*fn)(*head);
      l.lock();
    }
    // Only stop_ ends this wait early; the wake-up from subscribe() does not shorten the period.
    if (!stop_) wake_.wait_for(l, period, [this] { return stop_; });
  }
}

}  // namespace kr::app::server
