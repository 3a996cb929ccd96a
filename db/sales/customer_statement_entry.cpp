#include "db/sales/customer_statement_entry.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "db/error.h"
#include "db/sales/sale_value_share.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"

namespace kr::sales {

namespace {

int kind_rank(const std::string& kind) {
  if (kind == "sale") return 0;
  if (kind == "refund") return 1;
  return 2;
}

const char* movement_label(const std::string& kind) {
  if (kind == "payout") return "Avoir remboursé";
  if (kind == "deposit") return "Acompte";
  return "Règlement client";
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

StatementEntries build_statement_entries(std::span<const StatementCreditSale> sales,
                                         std::span<const StatementMovement> movements, double closing_balance) {
  StatementEntries out;
  auto& entries = out.entries;
  entries.reserve(sales.size() * 2 + movements.size());

  // The sales oldest first, as the payment pool settles them.
  std::vector<const StatementCreditSale*> by_age;
  by_age.reserve(sales.size());
  for (const auto& s : sales) by_age.push_back(&s);
  std::stable_sort(by_age.begin(), by_age.end(), [](const auto* x, const auto* y) {
    if (x->sale.timestamp != y->sale.timestamp) return x->sale.timestamp < y->sale.timestamp;
    return x->sale.id < y->sale.id;
  });

  std::vector<double> refunded(by_age.size());
  std::vector<std::size_t> sale_entry(by_age.size());
  for (std::size_t i = 0; i < by_age.size(); ++i) {
    const Sale& sale = by_age[i]->sale;
    static const std::vector<std::string> kNone;
    const auto& ids = sale.refundedItems ? *sale.refundedItems : kNone;
    refunded[i] = sale_value_share(sale.items, sale.total, sale.stampDuty, ids);

    CustomerStatementEntry e;
    e.id = "sale:" + sale.id;
    e.timestamp = sale.timestamp;
    e.kind = "sale";
    e.reference = sale.id;
    e.label = "Vente à crédit";
    e.debit = sale.total;
    e.userName = sale.cashierName;
    e.dueDate = by_age[i]->dueDate;
    sale_entry[i] = entries.size();
    entries.push_back(std::move(e));

    if (refunded[i] > 0.005) {
      CustomerStatementEntry r;
      r.id = "refund:" + sale.id;
      r.timestamp = sale.timestamp;
      r.kind = "refund";
      r.reference = sale.id;
      r.label = "Avoir / remboursement";
      r.credit = refunded[i];
      r.userName = sale.cashierName;
      entries.push_back(std::move(r));
    }
  }

  double paid_in = 0;
  for (const auto& m : movements) {
    CustomerStatementEntry e;
    e.id = "payment:" + m.id;
    e.timestamp = m.timestamp;
    e.kind = m.kind;
    e.reference = m.id;
    e.label = movement_label(m.kind);
    if (m.signedAmount < 0) {
      e.debit = std::fabs(m.signedAmount);
    } else {
      e.credit = m.signedAmount;
    }
    e.userName = m.userName;
    entries.push_back(std::move(e));
    if (m.signedAmount > 0) paid_in += m.signedAmount;
  }

  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<Instant> at(entries.size());
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = instant_of(entries[i].timestamp);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = entries[a];
    const auto& y = entries[b];
    if (at[a].read != at[b].read) return at[a].read;
    if (at[a].read) {
      if (at[a] != at[b]) return at[a] < at[b];
    } else if (x.timestamp != y.timestamp) {
      return x.timestamp < y.timestamp;
    }
    const int rx = kind_rank(x.kind), ry = kind_rank(y.kind);
    if (rx != ry) return rx < ry;
    return x.id < y.id;
  });

  double moved = 0;
  for (std::size_t i : order) moved += entries[i].debit - entries[i].credit;
  out.openingBalance = closing_balance - moved;
  double balance = out.openingBalance;
  for (std::size_t i : order) {
    balance = balance + entries[i].debit - entries[i].credit;
    entries[i].balance = balance;
  }

  // Payments settle the oldest sales first, after whatever was owed before.
  double pool = paid_in - (out.openingBalance > 0 ? out.openingBalance : 0);
  if (pool < 0) pool = 0;
  const std::int64_t today = today_days();
  for (std::size_t i = 0; i < by_age.size(); ++i) {
    double remaining = by_age[i]->sale.total - refunded[i];
    if (!(remaining > 0)) remaining = 0;
    const double taken = std::min(remaining, pool);
    pool -= taken;
    double owed = remaining - taken;
    if (!(owed > 0)) owed = 0;
    auto& e = entries[sale_entry[i]];
    e.outstanding = owed;
    if (owed > 0.005 && e.dueDate) {
      const auto due = statement_due_day(*e.dueDate);
      e.overdue = due && *due < today;
    }
  }

  std::vector<CustomerStatementEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
  return out;
}

}  // namespace kr::sales
