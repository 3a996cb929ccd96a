#pragma once
// Small reads on a shop's server, queued for the readers of the pool. At
// most as many run at once as the pool has readers, and a pool thread that
// ends one takes the next one waiting, with the reader it just gave back.
// Given a pool thread each, all but a few of them would sleep until a
// reader came back and be woken one by one to take it: a thread wake-up or
// two for every read of a busy shop. In the lane the reads follow one
// another on a few threads that never sleep while the queue holds work.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace kr::app::server {

class ReaderLane {
 public:
  explicit ReaderLane(std::size_t width) : width_(width ? width : 1) {}

  // Queues `job`, and starts one more runner on `pool` when fewer than the
  // lane's width run.
  void submit(boost::asio::thread_pool& pool, std::function<void()> job) {
    {
      std::lock_guard lock(m_);
      waiting_.push_back(std::move(job));
      if (running_ >= width_) return;
      ++running_;
    }
    boost::asio::post(pool, [this] { run(); });
  }

 private:
  // Runs the queued jobs one after another until none is left. A job
  // answers its own failures; one that still escapes must not stop the
  // jobs queued behind it.
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(m_);
        if (waiting_.empty()) {
          --running_;
          return;
        }
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      try {
        job();
      } catch (...) {
      }
    }
  }

  std::mutex m_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
  const std::size_t width_;
};

}  // namespace kr::app::server
