#pragma once
// The writer's lock, with a second class of holder: a thread inside a
// YieldingWrites scope (a phone's or another till's write arriving over the
// LAN) takes the writer only when no other thread waits for it. The till's
// own commands then wait for at most the one write in progress, never for a
// queue of LAN writes, while the LAN writes themselves still parse, check and
// answer side by side and meet only for their database work.
//
// A command of the till's takes the writer several times (its checks, its
// transaction, its events). Between two of them the lock is free, and a
// LAN write that was waiting would take it and make the command's next step
// wait for the whole of that write, then again at the next step for the
// next one. While a hold-back is on (the dispatcher holds one for each
// command of the till's that writes), a yielding taker therefore waits even
// for a free lock: the command waits for at most the one LAN write already
// in progress when it began.
//
// The lock is not fair among yielding holders, and a yielding holder can wait
// for as long as others keep the writer busy; the window's commands come and
// go with a person's pace, so LAN writes pass between them.
//
// Every statement the program runs takes this lock, nearly always with
// nobody else waiting: then taking and giving it back are one atomic
// exchange each. A thread that has to wait counts itself in the same word
// first, which sends every later taker and giver through the mutex and the
// two wait queues until the waiters are gone; a hold-back counts in it the
// same way while it is on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kr::db {

class WriterTurn {
 public:
  void lock() {
    std::uint32_t free = 0;
    if (!state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) wait_turn();
  }
  void unlock() {
    std::uint32_t held = kHeld;
    if (!state_.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed)) pass_turn();
  }

  // Yielding takers wait, even for a free lock, from hold_back() until the
  // matching let_pass(); holds nest and add up. For threads outside a
  // YieldingWrites scope.
  void hold_back();
  void let_pass();

 private:
  void wait_turn();
  void pass_turn();

  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kWaiter = 2;
  // kHeld while held, plus kWaiter for each thread waiting (or about to)
  // and for each hold-back on.
  std::atomic<std::uint32_t> state_{0};
  std::mutex m_;
  // One waiter is woken per release, of the first class when one waits.
  std::condition_variable first_, yielding_;
  int first_waiting_ = 0;  // under m_
  int held_back_ = 0;      // under m_
};

// Whether the calling thread is inside a YieldingWrites scope.
bool yielding_writes_open() noexcept;

// Marks the calling thread's writes as giving way, for the scope's life.
// Scopes nest.
class YieldingWrites {
 public:
  YieldingWrites() noexcept;
  ~YieldingWrites();
  YieldingWrites(const YieldingWrites&) = delete;
  YieldingWrites& operator=(const YieldingWrites&) = delete;
};

}  // namespace kr::db
