#include "db/sales/customer_statement_entry.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "db/error.h"
#include "db/sales/money.h"
#include "db/sales/sale_value_share.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"

namespace kr::sales {

namespace {

std::string_view movement_label(const std::string& kind) {
  if (kind == "payout") return kStatementLabels[4];
  if (kind == "deposit") return kStatementLabels[3];
  return kStatementLabels[2];
}

std::int64_t today_days() {
  return std::chrono::floor<std::chrono::days>(kr::now()).time_since_epoch().count();
}

int two_digits(std::string_view s, std::size_t at, bool& ok) {
  if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') {
    ok = false;
    return 0;
  }
  return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The instant a UTC time stamp names. Sales write "…mmmZ"; cash movements
// have been written "+00:00" with 0 to 9 digits of fraction, so the texts
// of one instant need not sort together. A text that does not read sorts
// after every instant, by its bytes.
struct Instant {
  bool read = false;
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};

Instant instant_of(std::string_view s) {
  bool ok = s.size() >= 19 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' && s[16] == ':';
  const int year = ok ? two_digits(s, 0, ok) * 100 + two_digits(s, 2, ok) : 0;
  const int month = two_digits(s, 5, ok), day = two_digits(s, 8, ok);
  const int h = two_digits(s, 11, ok), mi = two_digits(s, 14, ok), se = two_digits(s, 17, ok);
  if (!ok || !is_valid_date(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day))) return {};
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    int n = 0;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
      if (n < 9) nanos = nanos * 10 + (s[i] - '0');
    if (n == 0 || n > 9) return {};
    for (; n < 9; ++n) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (i + 1 == s.size() && s[i] == 'Z') {
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    const int oh = two_digits(s, i + 1, ok), om = two_digits(s, i + 4, ok);
    if (!ok) return {};
    offset = (s[i] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
  } else {
    return {};
  }
  const std::int64_t days =
      days_from_civil(CalendarDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)});
  return {true, days * 86400 + h * 3600 + mi * 60 + se - offset, nanos};
}

}  // namespace

std::optional<std::int64_t> statement_due_day(std::string_view due) {
  // The stored form, read without the general parser: a statement reads
  // thousands of them.
  bool ok = due.size() == 10 && due[4] == '-' && due[7] == '-';
  const int year = ok ? two_digits(due, 0, ok) * 100 + two_digits(due, 2, ok) : 0;
  const int month = two_digits(due, 5, ok), day = two_digits(due, 8, ok);
  if (ok && is_valid_date(year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)))
    return days_from_civil(CalendarDate{year, static_cast<std::uint32_t>(month), static_cast<std::uint32_t>(day)});
  if (ok) return std::nullopt;
  try {
    return days_from_civil(parse_date_with_format(due, "%Y-%m-%d"));
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace {

// Where one entry goes, worked out once per source: the instant of its stamp
// (or the stamp's bytes when it does not read), then sale / refund / other,
// then the source's id (every entry of one rank has the same id prefix, so
// the source ids order as the entry ids do).
struct OrderKey {
  Instant at;
  std::string_view stamp;
  int rank;
  std::string_view id;
  std::size_t source;  // the sale's place by age, or the movement's index
};

bool comes_before(const OrderKey& x, const OrderKey& y) {
  if (x.at.read != y.at.read) return x.at.read;
  if (x.at.read) {
    if (x.at != y.at) return x.at < y.at;
  } else if (x.stamp != y.stamp) {
    return x.stamp < y.stamp;
  }
  if (x.rank != y.rank) return x.rank < y.rank;
  return x.id < y.id;
}

constexpr int kSaleRank = 0, kRefundRank = 1, kMovementRank = 2;

}  // namespace

double statement_refunded_value(const StatementCreditSale& sale) {
  static const std::vector<std::string> kNone;
  return round_cents(sale_value_share(sale.items, sale.total, sale.stampDuty,
                                      sale.refundedItems ? *sale.refundedItems : kNone));
}

bool statement_age_before(std::string_view x_stamp, std::string_view x_id, std::string_view y_stamp,
                          std::string_view y_id) {
  if (const int c = x_stamp.compare(y_stamp)) return c < 0;
  return x_id < y_id;
}

bool statement_sale_before(std::string_view x_stamp, std::string_view x_id, std::string_view y_stamp,
                           std::string_view y_id) {
  return comes_before({instant_of(x_stamp), x_stamp, kSaleRank, x_id, 0},
                      {instant_of(y_stamp), y_stamp, kSaleRank, y_id, 0});
}

StatementEntries build_statement_entries(std::vector<StatementCreditSale> sales,
                                         std::vector<StatementMovement> movements, double closing_balance) {
  StatementEntries out;

  // The sales oldest first, as the payment pool settles them.
  // The stamps and ids are compared side by side, not through the sales.
  struct AgeKey {
    std::string_view stamp, id;
    StatementCreditSale* sale;
  };
  std::vector<AgeKey> ages;
  ages.reserve(sales.size());
  for (auto& s : sales) ages.push_back({s.timestamp, s.id, &s});
  std::stable_sort(ages.begin(), ages.end(),
                   [](const AgeKey& x, const AgeKey& y) { return statement_age_before(x.stamp, x.id, y.stamp, y.id); });
  std::vector<StatementCreditSale*> by_age;
  by_age.reserve(ages.size());
  for (const auto& a : ages) by_age.push_back(a.sale);

  std::vector<double> refunded(by_age.size());
  std::vector<OrderKey> keys;
  keys.reserve(by_age.size() * 2 + movements.size());
  for (std::size_t i = 0; i < by_age.size(); ++i) {
    const StatementCreditSale& sale = *by_age[i];
    refunded[i] = statement_refunded_value(sale);
    const Instant at = instant_of(sale.timestamp);
    keys.push_back({at, sale.timestamp, kSaleRank, sale.id, i});
    if (refunded[i] > 0.005) keys.push_back({at, sale.timestamp, kRefundRank, sale.id, i});
  }
  double paid_in = 0, paid_out = 0;
  for (std::size_t i = 0; i < movements.size(); ++i) {
    const StatementMovement& m = movements[i];
    keys.push_back({instant_of(m.timestamp), m.timestamp, kMovementRank, m.id, i});
    if (m.signedAmount > 0) paid_in += round_cents(m.signedAmount);
    else paid_out -= round_cents(m.signedAmount);
  }
  std::stable_sort(keys.begin(), keys.end(), comes_before);

  // Each entry's debit and credit in statement order, on the cent as the
  // books take them, so the running balances add up to the cent and end on
  // the account's balance without a stray fraction of one.
  std::vector<std::pair<double, double>> moves(keys.size());
  double moved = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const OrderKey& key = keys[k];
    auto& [debit, credit] = moves[k];
    if (key.rank == kSaleRank) {
      debit = round_cents(by_age[key.source]->total);
    } else if (key.rank == kRefundRank) {
      credit = refunded[key.source];
    } else {
      const double amount = round_cents(movements[key.source].signedAmount);
      if (amount < 0) debit = -amount;
      else credit = amount;
    }
    moved = round_cents(moved + debit - credit);
  }
  out.openingBalance = round_cents(closing_balance - moved);

  // Payments settle the oldest sales first, after whatever was owed before.
  // What was paid back out of the account settles none: a payout gives back
  // the credits that pay no sale here (one the account opened with, a sale
  // on account below 0), then money paid in that the sales did not need.
  // Left in, a deposit given back (a repair cancelled) went on paying every
  // later sale, which then owed less than the customer did.
  std::vector<double> remaining(by_age.size());
  double other_credit = out.openingBalance < 0 ? -out.openingBalance : 0;
  for (std::size_t i = 0; i < by_age.size(); ++i) {
    remaining[i] = round_cents(by_age[i]->total - refunded[i]);
    if (!(remaining[i] > 0)) {
      if (remaining[i] < 0) other_credit -= remaining[i];
      remaining[i] = 0;
    }
  }
  double pool = paid_in - (out.openingBalance > 0 ? out.openingBalance : 0) -
                std::max(0.0, round_cents(paid_out - other_credit));
  if (pool < 0) pool = 0;
  std::vector<double> owed(by_age.size());
  pool = round_cents(pool);
  for (std::size_t i = 0; i < by_age.size(); ++i) {
    const double taken = std::min(remaining[i], pool);
    pool = round_cents(pool - taken);
    owed[i] = round_cents(remaining[i] - taken);
    if (!(owed[i] > 0)) owed[i] = 0;
  }

  // The entries in statement order. A sale's texts move into its last entry:
  // its refund when it has one (same stamp, later rank), else its own.
  const std::int64_t today = today_days();
  auto& entries = out.entries;
  entries.reserve(keys.size());
  double balance = out.openingBalance;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const OrderKey& key = keys[k];
    const auto [debit, credit] = moves[k];
    CustomerStatementEntry& e = entries.emplace_back();
    if (key.rank == kMovementRank) {
      StatementMovement& m = movements[key.source];
      e.id = "payment:" + m.id;
      e.timestamp = std::move(m.timestamp);
      e.label = movement_label(m.kind);
      e.kind = std::move(m.kind);
      e.reference = std::move(m.id);
      e.userName = std::move(m.userName);
    } else {
      StatementCreditSale& sale = *by_age[key.source];
      const bool last = key.rank == kRefundRank || refunded[key.source] <= 0.005;
      e.id = (key.rank == kSaleRank ? "sale:" : "refund:") + sale.id;
      e.kind = key.rank == kSaleRank ? "sale" : "refund";
      e.label = kStatementLabels[key.rank == kSaleRank ? 0 : 1];
      if (last) {
        e.timestamp = std::move(sale.timestamp);
        e.reference = std::move(sale.id);
        e.userName = std::move(sale.cashierName);
      } else {
        e.timestamp = sale.timestamp;
        e.reference = sale.id;
        e.userName = sale.cashierName;
      }
      if (key.rank == kSaleRank) {
        e.dueDate = std::move(sale.dueDate);
        e.outstanding = owed[key.source];
        if (e.outstanding > 0.005 && e.dueDate) {
          const auto due = statement_due_day(*e.dueDate);
          e.overdue = due && *due < today;
        }
      }
    }
    e.debit = debit;
    e.credit = credit;
    balance = round_cents(balance + debit - credit);
    e.balance = balance;
  }
  return out;
}

}  // namespace kr::sales
