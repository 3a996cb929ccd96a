#include "db/frame/writer_turn.h"

namespace kr::db {

namespace {
thread_local int yielding_depth = 0;
}  // namespace

bool yielding_writes_open() noexcept { return yielding_depth > 0; }

YieldingWrites::YieldingWrites() noexcept { ++yielding_depth; }
YieldingWrites::~YieldingWrites() { --yielding_depth; }

// Counted as a waiter before looking, so that from here on no holder gives
// the lock back without the mutex, and none takes it without it: the word
// changes only under the mutex while this thread is counted in it.
void WriterTurn::wait_turn() {
  std::unique_lock l(m_);
  state_.fetch_add(kWaiter, std::memory_order_acquire);
  const bool yielding = yielding_depth > 0;
  if (!yielding) ++first_waiting_;
  const auto take = [&] {
    if (yielding && (first_waiting_ > 0 || held_back_ > 0)) return false;
    const std::uint32_t s = state_.load(std::memory_order_acquire);
    if (s & kHeld) return false;
    state_.store((s | kHeld) - kWaiter, std::memory_order_relaxed);
    return true;
  };
  if (yielding) {
    yielding_.wait(l, take);
  } else {
    first_.wait(l, take);
    --first_waiting_;
  }
}

void WriterTurn::pass_turn() {
  std::unique_lock l(m_);
  state_.fetch_and(~kHeld, std::memory_order_release);
  const bool first = first_waiting_ > 0;
  const bool yielding = !first && held_back_ == 0;
  l.unlock();
  if (first) {
    first_.notify_one();
  } else if (yielding) {
    yielding_.notify_one();
  }
}

void WriterTurn::hold_back() {
  std::lock_guard l(m_);
  ++held_back_;
  state_.fetch_add(kWaiter, std::memory_order_relaxed);
}

// The last hold to go lets a yielding waiter take a free lock; a held one
// passes to it on its release, which now goes through pass_turn.
void WriterTurn::let_pass() {
  std::unique_lock l(m_);
  --held_back_;
  const std::uint32_t s = state_.fetch_sub(kWaiter, std::memory_order_release) - kWaiter;
  const bool wake = held_back_ == 0 && first_waiting_ == 0 && !(s & kHeld);
  l.unlock();
  if (wake) yielding_.notify_one();
}

}  // namespace kr::db
