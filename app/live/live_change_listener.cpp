/*
 * Keeps a PostgreSQL connection listening for table changes and tells the windows which domains
 * they touch. One thread runs connect, LISTEN and serve in a loop; serve collects notifications
 * into a set of table names, waits for the burst to end and emits once. A lost connection returns
 * control to the loop, which pauses and connects again. The stop token ends the socket waits
 * through an eventfd and cuts the pauses between attempts short.
 */
#include "app/live/live_change_listener.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <iostream>
#include <set>
#include <vector>

#include "app/live/emit_live_domains.h"
#include "app/live/stoppable_sleep.h"
#include "db/live/live_domains.h"
#include "db/live/live_triggers.h"
#include "db/open/connect_postgres.h"

namespace kr::app {

namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor that becomes readable when stop is requested, so that a
// wait on the connection's socket ends at once.
class StopWaker {
 public:
  explicit StopWaker(std::stop_token stop)
      : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), callback_(stop, [this] {
          const std::uint64_t one = 1;
          // Nothing reads the counter back, so the descriptor stays readable and later waits end
          // at once too.
          if (fd_ >= 0) [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
        }) {}
  ~StopWaker() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  // Must be declared before callback_: when stop was already requested, the callback runs during
  // construction and needs the descriptor.
  int fd_;
  std::stop_callback<std::function<void()>> callback_;
};

enum class Wait { Ready, Timeout, Stopped, Failed };

Wait wait_readable(PGconn* pg, const StopWaker& waker, std::stop_token stop, Clock::time_point deadline) {
  const int sock = PQsocket(pg);
  if (sock < 0) return Wait::Failed;
  while (true) {
    if (stop.stop_requested()) return Wait::Stopped;
    // Rounded up, so 0.4 ms left waits 1 ms; rounded down it would be 0 and end the wait before
    // its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Wait::Timeout;
    pollfd fds[2] = {{sock, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    // The cap keeps a long wait within int, and the loop then waits for the rest. Without an
    // eventfd only the socket is polled.
    const int n = poll(fds, waker.fd() >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (n == 0) continue;  // the deadline check above ends the wait
    // Looked at before the socket, so stop wins when both are ready.
    if (fds[1].revents) return Wait::Stopped;
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) return Wait::Ready;
  }
}

// Moves every notification libpq has received into `tables`; returns how
// many there were.
int drain(PGconn* pg, std::set<std::string>& tables) {
  int n = 0;
  while (PGnotify* note = PQnotifies(pg)) {
    tables.emplace(note->extra ? note->extra : "");
    PQfreemem(note);
    ++n;
  }
  return n;
}

class Listener {
 public:
  Listener(std::stop_token stop, const std::string& url, EventSink& sink, const LiveListenerOptions& o)
      : stop_(stop), url_(url), sink_(sink), o_(o), waker_(stop) {}

  void run() {
    bool lost_before = false;
    while (!stop_.stop_requested()) {
      std::unique_ptr<db::PgConnection> conn;
      try {
        conn = o_.connect ? o_.connect(url_) : db::connect_postgres(url_);
        conn->batch("LISTEN " + std::string(db::kLiveChannel));
      } catch (const Error& e) {
        log(std::string("[live] cannot listen for changes: ") + e.what());
        sleep_unless_stopped(stop_, o_.retry_after_failure);
        continue;
      }
      // Sent after LISTEN, so no gap remains: changes made during the outage are covered by naming
      // all the domains, and later ones arrive as notifications.
      if (lost_before) emit_live_domains(sink_, db::all_named_live_domains());
      if (o_.on_listening) o_.on_listening();
      serve(*conn);
      if (stop_.stop_requested()) return;
      sleep_unless_stopped(stop_, o_.retry_after_lost);
      lost_before = true;
    }
  }

 private:
  // Returns when the connection is lost or stop is requested.
  void serve(db::PgConnection& conn) {
    PGconn* pg = conn.handle();
    while (true) {
      std::set<std::string> tables;
      // A keep-alive may have brought notifications in with its answer.
      if (drain(pg, tables) == 0) {
        switch (wait_readable(pg, waker_, stop_, Clock::now() + o_.wait)) {
          case Wait::Stopped: return;
          case Wait::Failed: return;
          case Wait::Timeout:
            // A quiet connection may be dead without the socket showing it, so a small query tests
            // it. Notifications that arrive with the answer are picked up by the drain at the top
            // of the loop.
            if (PQstatus(pg) == CONNECTION_BAD) return;
            try {
              conn.batch("SELECT 1");
            } catch (const Error&) {
              return;
            }
            continue;
          case Wait::Ready:
            if (!PQconsumeInput(pg)) return;
            // Readable input need not hold a complete notification; without one the wait simply
            // starts again.
            if (drain(pg, tables) == 0) {
              if (PQstatus(pg) == CONNECTION_BAD) return;
              continue;
            }
        }
      }
      const bool alive = gather(pg, tables);
      emit_live_domains(sink_, db::live_domains_of_tables({tables.begin(), tables.end()}));
      if (!alive) return;
    }
  }

  // Adds the notifications of the burst to `tables`: each one that comes
  // within the gap starts the gap again. False when the connection failed
  // meanwhile (the burst so far is still announced).
  bool gather(PGconn* pg, std::set<std::string>& tables) {
    auto deadline = Clock::now() + o_.burst_gap;
    while (true) {
      const Wait w = wait_readable(pg, waker_, stop_, deadline);
      if (w != Wait::Ready) return w != Wait::Failed;
      if (!PQconsumeInput(pg)) return false;
      // Only notifications extend the burst, not other input. With a gap of 100 ms, arrivals at 0,
      // 60 and 120 ms end the burst at about 220 ms, in one event.
      if (drain(pg, tables) > 0) deadline = Clock::now() + o_.burst_gap;
      if (PQstatus(pg) == CONNECTION_BAD) return false;
    }
  }

  void log(const std::string& line) {
    if (o_.log) {
      o_.log(line);
    } else {
      std::cerr << (line + "\n") << std::flush;
    }
  }

  std::stop_token stop_;
  const std::string& url_;
  EventSink& sink_;
  const LiveListenerOptions& o_;
  StopWaker waker_;
};

}  // namespace

void live_change_listener(std::stop_token stop, const std::string& url, EventSink& sink,
                          const LiveListenerOptions& options) {
  Listener(stop, url, sink, options).run();
}

LiveChangeListener::LiveChangeListener(std::string url, EventSink& sink, LiveListenerOptions options)
    : thread_([url = std::move(url), &sink, options = std::move(options)](std::stop_token stop) {
        live_change_listener(stop, url, sink, options);
      }) {}

LiveChangeListener::~LiveChangeListener() {
  // Requested before the join, since the loop ends only on stop; the request also wakes a wait in
  // progress.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace kr::app
