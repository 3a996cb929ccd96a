/*
 * Settles which date a register may write to, from the date of its open shift and the core's
 * clock, with business_days telling which other days are still open. The require functions return
 * silently when the date passes and otherwise end in a refusal that names an expected day. The
 * status function reports the same facts without refusing.
 */
#include "db/cash/business_day.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "db/cash/cash_transfers.h"
#include "db/cash/shifts.h"
#include "db/error.h"
#include "db/util/clock.h"
#include "db/util/coded_text.h"

namespace kr::cash {
namespace {

// An open shift without a date gives an empty string, not nullopt. Both lead to today in
// register_current_day, but business_day_status leaves `carried` unset for the first.
std::optional<std::string> open_shift_date(db::DbState& db, std::string_view register_id) {
  auto shift = open_shift_of_register(db, register_id, std::nullopt);
  if (!shift) return std::nullopt;
  return shift->businessDate;
}

bool day_still_open(db::DbState& db, std::string_view day) {
  return db.run([&](db::Connection& c) {
    return c.exists(c.render("SELECT 1 FROM business_days WHERE business_date = {p1} AND state = 'open'"),
                    {std::string(day)});
  });
}

// MIN over no rows still returns one row holding NULL, so the reader yields an empty optional
// inside a full one, and value_or flattens the two.
std::optional<std::string> earliest_open_day(db::DbState& db) {
  return db.run([&](db::Connection& c) {
    return c.optional("SELECT MIN(business_date) FROM business_days WHERE state = 'open'", {},
                      [](const db::Row& r) { return r.opt_text(0); })
        .value_or(std::nullopt);
  });
}

}  // namespace

void refuse_business_date(std::string_view current_day) {
  fail(fmt::format("La date de la caisse ne correspond pas à la journée en cours ({})", current_day));
}

std::string register_current_day(const std::optional<std::string>& open_shift_date) {
  if (open_shift_date && !open_shift_date->empty()) return *open_shift_date;
  return local_date_today();
}

void refuse_without_open_day(db::Connection& c) {
  const bool closed = c.exists(c.render("SELECT 1 FROM business_days WHERE business_date = {p1} AND state <> 'open'"),
                               {local_date_today()});
  fail(coded_error(closed ? "day.closed" : "day.required"));
}

std::string register_day(db::DbState& db, std::string_view register_id) {
  return register_current_day(open_shift_date(db, register_id));
}

void require_register_day(db::DbState& db, std::string_view register_id, std::string_view wanted) {
  const std::string current = register_current_day(open_shift_date(db, register_id));
  if (wanted != current) refuse_business_date(current);
}

// Suppose today is 2024-03-05 and the register's shift is open for 2024-03-04: both dates pass,
// and 2024-03-06 is refused naming 2024-03-04. Without a shift, 2024-03-04 passes only while
// business_days still has it open, and the refusal names today.
void require_openable_day(db::DbState& db, std::string_view register_id, std::string_view wanted) {
  const std::string today = local_date_today();
  if (wanted == today) return;
  const auto open = open_shift_date(db, register_id);
  if (open && !open->empty()) {
    if (wanted != *open) refuse_business_date(*open);
    return;
  }
  if (!day_still_open(db, wanted)) refuse_business_date(today);
}

void require_closable_day(db::DbState& db, std::string_view day) {
  if (day == local_date_today() || day_still_open(db, day)) return;
  // Names the oldest day still open, or today when there is none.
  refuse_business_date(earliest_open_day(db).value_or(local_date_today()));
}

std::string day_after(std::string_view date) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (date.size() != 10 || std::sscanf(std::string(date).c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return "";
  // Going through sys_days carries over month and year ends: 2024-02-28 gives 2024-02-29 and
  // 2024-12-31 gives 2025-01-01. An impossible date such as 2024-02-30 fails ok() and gives an
  // empty text.
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!ymd.ok()) return "";
  const std::chrono::year_month_day next{std::chrono::sys_days{ymd} + std::chrono::days{1}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(next.year()), static_cast<unsigned>(next.month()),
                     static_cast<unsigned>(next.day()));
}

BusinessDayStatus business_day_status(db::DbState& db, std::string_view register_id) {
  BusinessDayStatus s;
  s.today = local_date_today();
  const auto open = open_shift_date(db, register_id);
  s.day = register_current_day(open);
  // Nothing is known of a drawer that never closed a day.
  if (!open)
    s.carried = db.run([&](db::Connection& c) -> std::optional<double> {
      const bool known =
          c.exists(c.render("SELECT 1 FROM closure_registers WHERE register_id = {p1}"), {std::string(register_id)}) ||
          c.exists(c.render("SELECT 1 FROM shifts WHERE register_id = {p1} AND status = 'closed'"),
                   {std::string(register_id)});
      // nullopt keeps an unknown drawer apart from one known to hold 0.
      if (!known) return std::nullopt;
      return register_opening_balance(c, register_id);
    });
  s.state = db.run([&](db::Connection& c) {
    return c.optional(c.render("SELECT state FROM business_days WHERE business_date = {p1}"), {s.day},
                      [](const db::Row& r) { return r.text(0); })
        .value_or("none");
  });
  s.next_day = day_after(s.day);
  return s;
}

}  // namespace kr::cash
