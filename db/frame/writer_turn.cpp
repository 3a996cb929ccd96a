#include "db/frame/writer_turn.h"

namespace kr::db {

namespace {
thread_local int yielding_depth = 0;
}  // namespace

YieldingWrites::YieldingWrites() noexcept { ++yielding_depth; }
YieldingWrites::~YieldingWrites() { --yielding_depth; }

void WriterTurn::lock() {
  std::unique_lock l(m_);
  if (yielding_depth > 0) {
    yielding_.wait(l, [&] { return !held_ && first_waiting_ == 0; });
  } else if (held_) {
    ++first_waiting_;
    first_.wait(l, [&] { return !held_; });
    --first_waiting_;
  }
  held_ = true;
}

void WriterTurn::unlock() {
  std::unique_lock l(m_);
  held_ = false;
  const bool first = first_waiting_ > 0;
  l.unlock();
  if (first) {
    first_.notify_one();
  } else {
    yielding_.notify_one();
  }
}

}  // namespace kr::db
