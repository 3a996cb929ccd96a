#pragma once
// The PostgreSQL change listener: on its own connection (never the DbState
// one) it listens on channel "kr_changes", gathers each burst of
// notifications, and emits one "kr-live" per burst with the sorted, distinct
// domains of the tables named.
//
// It runs for the life of the process. Connect or LISTEN failures are logged
// ("[live] cannot listen for changes: " + error) and retried every 3 s; a
// connection that dies (or fails its keep-alive) is silently replaced after
// 2 s, and the first successful reconnection announces all eight named
// domains, since anything may have changed while nobody listened.
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "app/command/invoke.h"
#include "db/frame/pg_connection.h"

namespace kr::app {

struct LiveListenerOptions {
  // Longest wait for a notification before a "SELECT 1" keep-alive.
  std::chrono::milliseconds wait{20000};
  // A burst ends when no further notification comes within this gap.
  std::chrono::milliseconds burst_gap{120};
  std::chrono::milliseconds retry_after_lost{2000};
  std::chrono::milliseconds retry_after_failure{3000};
  // Opens the listener's own connection; by default connect_postgres, with
  // the same TLS rules as the main connection.
  std::function<std::unique_ptr<db::PgConnection>(const std::string& url)> connect;
  // Where the failure lines go; stderr when empty.
  std::function<void(const std::string& line)> log;
  // Called each time LISTEN is in place (after the reconnection announcement).
  std::function<void()> on_listening;
};

// The thread's body; returns only when `stop` is requested.
void live_change_listener(std::stop_token stop, const std::string& url, EventSink& sink,
                          const LiveListenerOptions& options = {});

// Owns a running listener thread; destroying it stops and joins the thread.
// Set-up starts one when the database is PostgreSQL and keeps it for the
// life of the process. Throws std::system_error when no thread can be made.
class LiveChangeListener {
 public:
  LiveChangeListener(std::string url, EventSink& sink, LiveListenerOptions options = {});
  ~LiveChangeListener();
  LiveChangeListener(const LiveChangeListener&) = delete;
  LiveChangeListener& operator=(const LiveChangeListener&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace kr::app
