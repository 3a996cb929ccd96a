#pragma once
// The writer's lock, with a second class of holder: a thread inside a
// YieldingWrites scope (a phone's or another till's write arriving over the
// LAN) takes the writer only when no other thread waits for it. The till's
// own commands then wait for at most the one write in progress, never for a
// queue of LAN writes, while the LAN writes themselves still parse, check and
// answer side by side and meet only for their database work.
//
// The lock is not fair among yielding holders, and a yielding holder can wait
// for as long as others keep the writer busy; the window's commands come and
// go with a person's pace, so LAN writes pass between them.
#include <condition_variable>
#include <mutex>

namespace kr::db {

class WriterTurn {
 public:
  void lock();
  void unlock();

 private:
  std::mutex m_;
  // One waiter is woken per release, of the first class when one waits.
  std::condition_variable first_, yielding_;
  bool held_ = false;
  int first_waiting_ = 0;
};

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
