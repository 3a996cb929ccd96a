#pragma once
// The second PostgreSQL connection of the process on which the frequent
// journal readers run (phones' change pages, the head watcher, the event
// pages, the cursors), so that they never queue behind the database lock that
// the tills' writes hold. One client for the whole process behind a lock of
// its own: opened on first use, replaced when the configured address changes
// or the client is found closed, dropped after a failure that closed it.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "db/frame/connection.h"
#include "db/frame/function_ref.h"

namespace kr::db {

// Runs `fn` on the feed connection for `url`, holding its lock for the whole
// call (connecting included). A failed connection throws connect_postgres's
// text and caches nothing.
void with_feed_connection(const std::string& url, FunctionRef<void(Connection&)> fn);

template <class F>
auto on_feed_connection(const std::string& url, F&& fn) -> std::invoke_result_t<F, Connection&> {
  using R = std::invoke_result_t<F, Connection&>;
  if constexpr (std::is_void_v<R>) {
    with_feed_connection(url, [&](Connection& c) { fn(c); });
  } else {
    std::optional<R> out;
    with_feed_connection(url, [&](Connection& c) { out.emplace(fn(c)); });
    return std::move(*out);
  }
}

}  // namespace kr::db
