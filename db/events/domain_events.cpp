#include "db/events/domain_events.h"

#include "db/open/time_text.h"
#include "db/sync/feed_privacy.h"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>

namespace kr::db {

namespace {

// Lowers SQLite's flush setting for one autocommit statement and puts the
// connection's own setting back afterwards.
class RelaxedSync {
 public:
  explicit RelaxedSync(Connection& c)
      : c_(c), before_(c.one("PRAGMA synchronous", {}, [](const Row& r) { return r.i64(0); })) {
    if (before_ > 1) c_.execute("PRAGMA synchronous=NORMAL", {});
  }
  ~RelaxedSync() {
    if (before_ <= 1) return;
    try {
      c_.execute(fmt::format("PRAGMA synchronous={}", before_), {});
    } catch (...) {
      // The setting could not be put back: the connection is then less
      // durable, never inconsistent; nothing else to do from a destructor.
    }
  }
  RelaxedSync(const RelaxedSync&) = delete;
  RelaxedSync& operator=(const RelaxedSync&) = delete;

 private:
  Connection& c_;
  std::int64_t before_;
};

// The whole create-if-missing script of each dialect, run as one batch.
constexpr std::string_view kCreateSqlite =
    "CREATE TABLE IF NOT EXISTS domain_events ("
    "cursor INTEGER PRIMARY KEY AUTOINCREMENT, "
    "domain TEXT NOT NULL, "
    "action TEXT NOT NULL, "
    "entity_id TEXT, "
    "actor_id TEXT, "
    "occurred_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_domain_events_cursor ON domain_events(cursor);";

constexpr std::string_view kCreatePg =
    "CREATE TABLE IF NOT EXISTS domain_events ("
    "cursor BIGSERIAL PRIMARY KEY, "
    "domain TEXT NOT NULL, "
    "action TEXT NOT NULL, "
    "entity_id TEXT, "
    "actor_id TEXT, "
    "occurred_at TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_domain_events_cursor ON domain_events(cursor);";

constexpr std::string_view kInsertSqlite =
    "INSERT INTO domain_events(domain,action,entity_id,actor_id,occurred_at) VALUES(?1,?2,?3,?4,?5) RETURNING cursor";

// Tills sharing a PostgreSQL database draw their cursors from one sequence,
// and a reader pages past the highest cursor it saw: had a till's cursor N+1
// committed while another till's N was still on its way, N would never be
// read. Each insert therefore takes the events' order key before it draws
// its cursor, in the same statement (so that the key is held in autocommit
// too), and keeps it to the end of its transaction: the next cursor is drawn
// only once the one before it is committed and visible. Every writer records
// its events as its transaction's last step, so the key is held for that
// insert and the commit alone.
constexpr std::string_view kInsertPg =
    "WITH turn AS (SELECT pg_advisory_xact_lock(4812007032)) "
    "INSERT INTO domain_events(domain,action,entity_id,actor_id,occurred_at) SELECT $1,$2,$3,$4,$5 FROM turn "
    "RETURNING cursor";
static_assert(kDomainEventOrderLock == 4812007032, "the insert names the order key");

constexpr std::string_view kPageSqlite =
    "SELECT cursor,domain,action,entity_id,actor_id,occurred_at FROM domain_events WHERE cursor>?1 ORDER BY cursor "
    "LIMIT ?2";
constexpr std::string_view kPagePg =
    "SELECT cursor,domain,action,entity_id,actor_id,occurred_at FROM domain_events WHERE cursor>$1 ORDER BY cursor "
    "LIMIT $2";

constexpr std::string_view kMaxCursor = "SELECT COALESCE(MAX(cursor),0) FROM domain_events";

DomainEvent read_event(const Row& r) {
  return DomainEvent{r.i64(0), r.text(1), r.text(2), r.opt_text(3), r.opt_text(4), r.text(5)};
}

std::int64_t insert_row(Connection& c, std::string_view insert, const NewDomainEvent& e,
                        const std::string& occurred_at) {
  return c.one(insert,
               {std::string(e.kind.domain), std::string(e.kind.action), e.entity_id, e.actor_id, occurred_at},
               [](const Row& r) { return r.i64(0); });
}

std::int64_t insert_event(Connection& c, std::string_view create, std::string_view insert, const NewDomainEvent& e,
                          const std::string& occurred_at) {
  c.batch(create);
  return insert_row(c, insert, e, occurred_at);
}

std::vector<DomainEvent> page(Connection& c, std::string_view sql, std::int64_t after, std::int64_t limit) {
  return c.list(sql, {after, clamp_domain_event_limit(limit)}, read_event);
}

std::int64_t read_max(Connection& c) {
  return c.one(kMaxCursor, {}, [](const Row& r) { return r.i64(0); });
}

}  // namespace

std::string domain_event_json(const DomainEvent& e) {
  nlohmann::ordered_json j;
  j["cursor"] = e.cursor;
  j["domain"] = e.domain;
  j["action"] = e.action;
  j["entityId"] = e.entity_id ? nlohmann::ordered_json(*e.entity_id) : nlohmann::ordered_json(nullptr);
  j["actorId"] = e.actor_id ? nlohmann::ordered_json(*e.actor_id) : nlohmann::ordered_json(nullptr);
  j["occurredAt"] = e.occurred_at;
  // An event stored with bytes that are no UTF-8 (by an older version that
  // took them as sent) is written with them replaced: a strict writer would
  // fail the page, and every page after it, for good.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string domain_event_time_text(SystemTime t) { return rfc3339_auto(t); }

std::int64_t record_domain_event_sqlite(Connection& c, const NewDomainEvent& event, const std::string& occurred_at) {
  // The journal nearly always exists: inserting first keeps the create script
  // (parsed anew on every run) off each checkout. A failed INSERT on SQLite
  // undoes only itself, so the caller's transaction stays usable; a journal
  // that is missing is created and the INSERT run once more, whose error (or
  // the create script's) is the one returned.
  try {
    return insert_row(c, kInsertSqlite, event, occurred_at);
  } catch (const Error&) {
  }
  return insert_event(c, kCreateSqlite, kInsertSqlite, event, occurred_at);
}

namespace {

// One INSERT of every event, in order: "(?1..?5), (?6..?10), ...".
std::string insert_many_sqlite(std::size_t n) {
  std::string sql = "INSERT INTO domain_events(domain,action,entity_id,actor_id,occurred_at) VALUES";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t b = i * 5;
    sql += fmt::format("{}(?{},?{},?{},?{},?{})", i ? "," : "", b + 1, b + 2, b + 3, b + 4, b + 5);
  }
  return sql;
}

}  // namespace

void record_domain_events_sqlite(Connection& c, std::span<const NewDomainEvent> events,
                                 const std::string& occurred_at) {
  if (events.empty()) return;
  std::vector<Value> values;
  values.reserve(events.size() * 5);
  for (const NewDomainEvent& e : events) {
    values.emplace_back(std::string(e.kind.domain));
    values.emplace_back(std::string(e.kind.action));
    values.emplace_back(e.entity_id);
    values.emplace_back(e.actor_id);
    values.emplace_back(occurred_at);
  }
  const std::string sql = insert_many_sqlite(events.size());
  // These rows follow a write that has already reached the disk, and losing
  // them is only ever logged: their commit does not wait for a flush of its
  // own. The journal stays consistent either way (WAL), and the next durable
  // commit of this file flushes them too.
  const RelaxedSync relaxed(c);
  // As for one event: the journal is created only when the INSERT finds it
  // missing; a failed statement writes none of its rows.
  try {
    c.execute(sql, values);
    return;
  } catch (const Error&) {
  }
  c.batch(kCreateSqlite);
  c.execute(sql, values);
}

std::int64_t record_domain_event_pg(Connection& c, const NewDomainEvent& event, const std::string& occurred_at) {
  // The journal is made with the schema. Its create script here took a share
  // lock on the table before every insert, and two tills each holding it
  // while waiting to insert deadlocked: no DDL on this path. Only outside a
  // transaction (a failed statement would end the caller's) is a missing
  // journal still created, and the INSERT run once more.
  if (c.in_transaction()) return insert_row(c, kInsertPg, event, occurred_at);
  try {
    return insert_row(c, kInsertPg, event, occurred_at);
  } catch (const Error&) {
  }
  return insert_event(c, kCreatePg, kInsertPg, event, occurred_at);
}

void record_domain_events_pg(Connection& c, std::span<const NewDomainEvent> events, const std::string& occurred_at) {
  // Nobody reads the cursors given back: the rows go out with the commit, in
  // one round trip with it.
  for (const NewDomainEvent& e : events)
    c.execute_later(kInsertPg, {std::string(e.kind.domain), std::string(e.kind.action), e.entity_id, e.actor_id,
                                occurred_at});
}

void create_domain_events(Connection& c) { c.batch(c.is_sqlite() ? kCreateSqlite : kCreatePg); }

DomainEvent record_domain_event(DbState& db, const NewDomainEvent& event) {
  // The time is the writer's moment, not the moment the lock came free.
  std::string occurred_at = domain_event_time_text(now());
  const std::int64_t cursor = db.run([&](Connection& c) {
    return c.is_sqlite() ? record_domain_event_sqlite(c, event, occurred_at)
                         : record_domain_event_pg(c, event, occurred_at);
  });
  return DomainEvent{cursor,          std::string(event.kind.domain), std::string(event.kind.action), event.entity_id,
                     event.actor_id, std::move(occurred_at)};
}

std::int64_t clamp_domain_event_limit(std::int64_t limit) {
  if (limit < 2) return 1;
  if (limit > kMaxDomainEventPage) return kMaxDomainEventPage;
  return limit;
}

std::vector<DomainEvent> domain_events_after_pg(Connection& c, std::int64_t after, std::int64_t limit) {
  try {
    return page(c, kPagePg, after, limit);
  } catch (const Error&) {
    // Most likely the journal does not exist yet on this database.
  }
  c.batch(kCreatePg);
  return page(c, kPagePg, after, limit);
}

std::vector<DomainEvent> domain_events_after(DbState& db, std::int64_t after, std::int64_t limit) {
  return db.run([&](Connection& c) {
    if (c.is_postgres()) return domain_events_after_pg(c, after, limit);
    // The journal is made with the schema: reading first keeps a page free of
    // DDL (and readable on a reader); only a journal never created is
    // created here, and the page read once more.
    try {
      return page(c, kPageSqlite, after, limit);
    } catch (const Error&) {
    }
    c.batch(kCreateSqlite);
    return page(c, kPageSqlite, after, limit);
  });
}

std::int64_t ensure_domain_events_sqlite(Connection& c) {
  c.batch(kCreateSqlite);
  return read_max(c);
}

std::int64_t ensure_domain_events_pg(Connection& c) {
  c.batch(kCreatePg);
  return read_max(c);
}

void ensure_domain_events_pg_tx(Connection& c) { c.batch(kCreatePg); }

std::int64_t ensure_domain_events(Connection& c) {
  return c.is_sqlite() ? ensure_domain_events_sqlite(c) : ensure_domain_events_pg(c);
}

std::int64_t max_domain_event_cursor(DbState& db) {
  return db.run([](Connection& c) {
    // Reading first keeps the usual case free of DDL; only a journal that was
    // never created falls through to the create-if-missing batch, whose
    // failure (or a second failing read) is returned as the error it is.
    try {
      return read_max(c);
    } catch (const Error&) {
    }
    return ensure_domain_events(c);
  });
}

std::string stale_write_text(std::int64_t expected, std::int64_t current) {
  return fmt::format("STALE_WRITE: expected cursor {}, current cursor {}", expected, current);
}

void check_expected_cursor(DbState& db, std::optional<std::int64_t> expected) {
  if (!expected) return;
  const std::int64_t current = max_domain_event_cursor(db);
  // The feed keeps some events back (staff pay): a till that follows it holds
  // the newest event it was shown, and nothing it could see came after.
  if (current != *expected && db.run([](Connection& c) { return newest_shown_event_cursor(c); }) != *expected)
    fail(stale_write_text(*expected, current));
}

}  // namespace kr::db
