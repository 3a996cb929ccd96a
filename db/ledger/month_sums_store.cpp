#include "db/ledger/month_sums_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "db/error.h"
#include "db/read/reader.h"
#include "db/util/c_number.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::ledger {

namespace {

// A month that cannot be kept: it is derived by every report.
constexpr std::string_view kNotKept = "-";

std::optional<std::vector<MonthAccountSum>> decode(std::string_view text) {
  std::vector<MonthAccountSum> out;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    const std::string line(text.substr(0, eol));
    text.remove_prefix(eol + 1);
    const auto sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) return std::nullopt;
    char* rest = nullptr;
    const double debit = db::strtod_c(line.c_str() + sp + 1, &rest);
    if (!rest || *rest != ' ') return std::nullopt;
    char* last = nullptr;
    const double credit = db::strtod_c(rest + 1, &last);
    if (!last || *last != '\0') return std::nullopt;
    out.push_back({line.substr(0, sp), debit, credit});
  }
  return out;
}

// How long keeping waits for the writes under way when it starts: a till's
// write takes milliseconds; an import or a merge that holds its transaction
// longer leaves the months to a later report.
constexpr auto kWritersWait = std::chrono::seconds(1);
// Each look at the server's locks briefly holds its lock tables, which the
// tills take locks in: the looks are spaced out as the wait goes on.
constexpr auto kWritersFirstPoll = std::chrono::milliseconds(1);
constexpr auto kWritersLastPoll = std::chrono::milliseconds(50);

// Whether every transaction that holds a writing lock on one of `tables`
// now has ended within kWritersWait, as a concurrent index build waits for
// them. Unlike a table lock taken for the same end, this holds up no till
// (new writers do not queue behind it) and is not stopped by a vacuum or an
// analyze, which take no writing lock. It waits on a reader, off this
// program's writer.
bool pg_writers_ended(db::DbState& db, const std::vector<std::string_view>& tables) {
  std::string names = "{";
  for (const auto t : tables) names += (names.size() > 1 ? "," : "") + std::string(t);
  names += '}';
  return db::read_only(db, [&](db::Connection& c) {
    const std::string writers = c.one(
        "SELECT COALESCE(string_agg(DISTINCT virtualtransaction, ','), '') FROM pg_locks "
        "WHERE locktype = 'relation' AND database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
        "AND relation = ANY ($1::text::regclass[]) AND pid <> pg_backend_pid() "
        "AND mode IN ('RowExclusiveLock', 'ShareRowExclusiveLock', 'ExclusiveLock', 'AccessExclusiveLock')",
        {names}, [](const db::Row& r) { return r.text(0); });
    if (writers.empty()) return true;
    const auto deadline = std::chrono::steady_clock::now() + kWritersWait;
    for (auto poll = kWritersFirstPoll;; poll = std::min(2 * poll, kWritersLastPoll)) {
      const bool open = c.one(
          "SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'virtualxid' AND virtualxid = ANY (string_to_array($1::text, ',')))",
          {writers}, [](const db::Row& r) { return r.boolean(0); });
      if (!open) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(poll);
    }
  });
}

void keep(db::DbState& db, const MonthSumsTable& t, std::string_view before_month,
          FunctionRef<std::vector<std::string>(db::Connection&, const std::string&)> months_of,
          FunctionRef<std::optional<std::string>(db::Connection&, const std::string&)> sums_of) {
  std::string cap(before_month);
  const std::string this_month = now_timestamp_text().substr(0, 7);
  if (this_month < cap) cap = this_month;
  const std::string table(t.table);
  std::vector<std::string> missing;
  db::read_only(db, [&](db::Connection& c) {
    const auto months = months_of(c, cap);
    if (months.empty()) return;
    std::set<std::string, std::less<>> done;
    c.each(c.render("SELECT month FROM " + table + " WHERE month < {p1} AND recipe = {p2} AND sums IS NOT NULL"),
           {cap, t.recipe}, [&](const db::Row& r) { done.insert(r.text(0)); });
    for (const auto& m : months)
      if (!done.contains(m)) missing.push_back(m);
  });
  if (missing.empty()) return;
  const std::string token = new_id("month-sums");
  // Every write that starts after the placeholders are in sees them and
  // deletes the placeholder of its month; every write already under way is
  // waited for (on SQLite the writer's lock does it), so the snapshot below
  // holds it.
  const bool postgres = db.run_writer([&](db::Connection& c) {
    db::Transaction tx(c, db::TxMode::Immediate);
    const std::string sql = c.render(
        "INSERT INTO " + table + " (month, recipe, token, sums) VALUES ({p1}, {p2}, {p3}, NULL) "
        "ON CONFLICT (month) DO UPDATE SET recipe = excluded.recipe, token = excluded.token, sums = NULL");
    for (const auto& m : missing) c.execute(sql, {m, t.recipe, token});
    tx.commit();
    return c.is_postgres();
  });
  if (postgres && !pg_writers_ended(db, t.written)) fail("writes to the books still under way");
  std::vector<std::pair<std::string, std::string>> sums;
  db::read_only(db, [&](db::Connection& c) {
    for (const auto& m : missing) sums.emplace_back(m, sums_of(c, m).value_or(std::string(kNotKept)));
  });
  db.run_writer([&](db::Connection& c) {
    db::Transaction tx(c, db::TxMode::Immediate);
    const std::string sql = c.render("UPDATE " + table +
                                     " SET sums = {p1} WHERE month = {p2} AND token = {p3} AND recipe = {p4} AND "
                                     "sums IS NULL");
    for (const auto& [m, text] : sums) c.execute(sql, {text, m, token, t.recipe});
    tx.commit();
  });
}

}  // namespace

bool is_month_text(std::string_view m) {
  if (m.size() != 7 || m[4] != '-') return false;
  for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (m[i] < '0' || m[i] > '9') return false;
  const int month = (m[5] - '0') * 10 + (m[6] - '0');
  return month >= 1 && month <= 12;
}

// A day past any of the month's: a bound made by bumping the month's last
// digit ("2026-0:") sorts after the month's texts only byte by byte, and a
// PostgreSQL database of another collation read September's window as empty
// and the window after it as the whole year. Digits and dashes in the same
// places sort alike under any collation.
std::string month_end(std::string_view month) { return std::string(month) + "-32"; }

std::string next_month(std::string_view month) {
  int year = std::atoi(std::string(month.substr(0, 4)).c_str());
  int m = std::atoi(std::string(month.substr(5, 2)).c_str()) + 1;
  if (m > 12) m = 1, ++year;
  return fmt::format("{:04d}-{:02d}", year, m);
}

std::vector<std::string> months_from(const std::optional<std::string>& first, std::string_view before_month) {
  if (!first || !is_month_text(before_month)) return {};
  const std::string m0 = first->substr(0, 7);
  if (!is_month_text(m0) || m0 <= kLedgerOrigin.substr(0, 7)) return {};
  std::vector<std::string> out;
  for (std::string m = m0; m < before_month; m = next_month(m)) out.push_back(m);
  return out;
}

// "code debit credit" per line, the amounts in hexadecimal so that they
// read back to the same doubles.
std::optional<std::string> month_sums_of(std::string_view m, MonthJournals derive) {
  AccountTally tally;
  bool keepable = true;
  derive([&](LedgerJournal&& j) {
    if (!is_date_text(j.postingDate) || !j.postingDate.starts_with(m)) keepable = false;
    tally.add(j);
  });
  if (!keepable) return std::nullopt;
  std::string out;
  for (const auto& s : tally.sums()) out += fmt::format("{} {:a} {:a}\n", s.code, s.debit, s.credit);
  return out;
}

KeptMonths read_kept_months(db::Connection& c, const MonthSumsTable& t, std::string_view before_month) {
  KeptMonths out;
  c.each(c.render("SELECT month, sums FROM " + std::string(t.table) +
                  " WHERE month < {p1} AND recipe = {p2} AND sums IS NOT NULL AND sums <> {p3}"),
         {std::string(before_month), t.recipe, std::string(kNotKept)}, [&](const db::Row& r) {
           if (auto sums = decode(r.text(1))) out.emplace(r.text(0), std::move(*sums));
         });
  return out;
}

MonthPlan plan_month_reading(const std::vector<std::string>& months, const KeptMonths& kept,
                             std::string_view boundary, std::vector<TimestampWindow> wanted) {
  const std::string origin(kLedgerOrigin);
  MonthPlan plan;
  std::vector<TimestampWindow> windows = wanted;
  const auto overlaps = [](const TimestampWindow& a, const TimestampWindow& b) {
    return a.from < b.before && b.from < a.before;
  };
  windows.push_back({origin, months.empty() ? std::string(boundary) : months.front()});
  for (const auto& m : months) {
    const TimestampWindow own{m, month_end(m)};
    const auto it = kept.find(m);
    if (it != kept.end() &&
        std::none_of(wanted.begin(), wanted.end(), [&](const auto& w) { return overlaps(own, w); })) {
      plan.kept.push_back(&*it);
    } else {
      windows.push_back(own);
    }
    // Texts between two months belong to neither: they are derived.
    windows.push_back({own.before, next_month(m)});
  }
  // Nothing before the origin is read, and each text once.
  for (auto& w : windows) w.from = std::max(w.from, origin);
  std::erase_if(windows, [](const TimestampWindow& w) { return w.before <= w.from; });
  std::sort(windows.begin(), windows.end(),
            [](const TimestampWindow& a, const TimestampWindow& b) { return a.from < b.from; });
  for (auto& w : windows) {
    if (!plan.windows.empty() && w.from <= plan.windows.back().before) {
      plan.windows.back().before = std::max(plan.windows.back().before, w.before);
    } else {
      plan.windows.push_back(std::move(w));
    }
  }
  return plan;
}

void keep_months(db::DbState& db, const MonthSumsTable& t, std::string_view before_month,
                 FunctionRef<std::vector<std::string>(db::Connection&, const std::string& cap)> months_of,
                 FunctionRef<std::optional<std::string>(db::Connection&, const std::string& month)> sums_of) {
  try {
    keep(db, t, before_month, months_of, sums_of);
  } catch (const Error& e) {
    std::fprintf(stderr, "[ledger] the sums of past months were not kept: %s\n", e.what());
  }
}

}  // namespace kr::ledger
