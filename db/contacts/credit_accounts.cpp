#include "db/contacts/credit_accounts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "db/contacts/account_movement_sql.h"
#include "db/contacts/contact.h"
#include "db/contacts/customer_statement.h"
#include "db/error.h"
#include "db/read/reader.h"
#include "db/sales/customer_statement_entry.h"
#include "db/sales/money.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_row.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"

namespace kr::contacts {
namespace {

// Customers whose accounts are read together: a few statements per
// customer's worth of rows at a time, whatever the number of customers.
constexpr std::size_t kCustomersPerRead = 200;

// A customer's statement figures stand on every sale and movement of their
// account, but most of them only count through their sums: only the sales
// the payments have not reached are needed one by one. The sums are read
// through indexes that hold just what they need, so that a customer's years
// of settled sales cost a few index entries each. The indexes hold no free
// text on PostgreSQL, whose index entries have a size limit that a long
// note would pass, failing its write; there a partial index needs none of
// the columns its own condition reads.
constexpr std::string_view kSaleIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_sales_credit_account ON sales(client_id, payment_method, timestamp, id, total) "
    "WHERE payment_method = 'credit'",
    "CREATE INDEX IF NOT EXISTS idx_sales_credit_refunded ON sales(client_id, payment_method) WHERE payment_method = 'credit' AND "
    "refunded_items_json IS NOT NULL",
};

std::string json_texts(const std::vector<std::string>& texts) {
  return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether a text goes into a JSON list of ids as it is (SQLite keeps any
// bytes; a list would hold another id in place of one that is no UTF-8).
bool listable(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// "… IN (the texts of a JSON array bound as {p1})".
std::string_view in_texts(const db::Connection& c) {
  return c.is_sqlite() ? "(SELECT value FROM json_each(?1))" : "(SELECT jsonb_array_elements_text($1::text::jsonb))";
}

// A sale on a customer's account as its statement weighs it.
struct AccountSale {
  std::string id, timestamp;
  double total = 0;
  double refundedValue = 0;  // what its refunds took back, on the cent
  std::int64_t owed = 0;     // cents still owed once payments are spread
};

struct Account {
  std::string customer;
  bool whole = false;  // its statement is built whole
  std::vector<std::string> ofRange;  // the range's sales on account
  std::vector<AccountSale> sales;
  std::vector<double> movements;  // signed: what came in is positive
};

// A cent-exact amount as a count of cents; none past what a count of cents
// holds exactly or for an amount that is no number, which the statement
// then works out itself.
std::optional<std::int64_t> cents_of(double cent_exact) {
  if (!std::isfinite(cent_exact) || std::fabs(cent_exact) > 1e13) return std::nullopt;
  return std::llround(cent_exact * 100);
}

void read_sales(db::Connection& c, const std::string& ids, std::unordered_map<std::string, Account*>& by_customer) {
  const std::string where = " FROM sales WHERE client_id IN " + std::string(in_texts(c)) + " AND payment_method = 'credit'";
  std::unordered_map<std::string, AccountSale*> by_id;
  c.each("SELECT client_id, timestamp, id, total" + where, {ids}, [&](const db::Row& r) {
    by_customer.at(r.text(0))->sales.push_back({r.text(2), r.text(1), r.real(3), 0, 0});
  });
  // Only a refunded sale's lines are read, to share its refund out over them.
  c.each("SELECT id, stamp_duty, refunded_items_json, items_json" + where + " AND refunded_items_json IS NOT NULL",
         {ids}, [&](const db::Row& r) {
           if (by_id.empty())
             for (auto& [customer, a] : by_customer)
               for (auto& s : a->sales) by_id.emplace(s.id, &s);
           const auto it = by_id.find(r.text(0));
           if (it == by_id.end()) return;
           AccountSale& s = *it->second;
           sales::StatementCreditSale sale;
           sale.total = s.total;
           sale.stampDuty = r.real(1);
           sale.refundedItems = sales::parse_json_column(r.text(2));
           if (const auto items = r.opt_text(3)) {
             try {
               sale.items = sales::read_sale_items_text(*items);
             } catch (const Error&) {
               // Lines that do not read share nothing out, as a stored sale reads.
             }
           }
           s.refundedValue = sales::statement_refunded_value(sale);
         });
}

void read_movements(db::Connection& c, const std::string& ids, std::unordered_map<std::string, Account*>& by_customer) {
  const std::string sql =
      "SELECT source_id, CASE WHEN type = 'remove' THEN -amount ELSE amount END FROM cash_movements WHERE "
      "source_id IN " + std::string(in_texts(c)) + " AND " + std::string(kAccountMovementCondition);
  c.each(sql, {ids}, [&](const db::Row& r) { by_customer.at(r.text(0))->movements.push_back(r.real(1)); });
}

// Spreads the account's payments over its sales as its statement does
// (after any opening debt and what was paid back, oldest sale first), in
// whole cents, which is what the statement's rounding at each step comes
// to. False when an amount is beyond whole cents' reach: the statement is
// then built whole.
bool spread_payments(Account& a, double closing_balance) {
  std::stable_sort(a.sales.begin(), a.sales.end(), [](const AccountSale& x, const AccountSale& y) {
    return sales::statement_age_before(x.timestamp, x.id, y.timestamp, y.id);
  });
  const auto closing = cents_of(closing_balance);
  if (!closing) return false;
  std::int64_t moved = 0, paid_in = 0, paid_out = 0, sales_credit = 0;
  std::vector<std::int64_t> remaining(a.sales.size());
  for (std::size_t i = 0; i < a.sales.size(); ++i) {
    const AccountSale& s = a.sales[i];
    const auto debit = cents_of(sales::round_cents(s.total));
    const auto refunded = cents_of(s.refundedValue);
    const auto left = cents_of(sales::round_cents(s.total - s.refundedValue));
    if (!debit || !refunded || !left) return false;
    moved += *debit;
    if (s.refundedValue > 0.005) moved -= *refunded;  // a refund entry
    remaining[i] = std::max<std::int64_t>(*left, 0);
    if (*left < 0) sales_credit -= *left;
  }
  for (const double m : a.movements) {
    const auto amount = cents_of(sales::round_cents(m));
    if (!amount) return false;
    moved -= *amount;
    if (m > 0) paid_in += *amount;
    else paid_out -= *amount;
  }
  const std::int64_t opening = *closing - moved;
  // A payout gives back the credits that pay no sale first, then money paid in.
  const std::int64_t paid_back =
      std::max<std::int64_t>(paid_out - sales_credit - std::max<std::int64_t>(-opening, 0), 0);
  std::int64_t pool = std::max<std::int64_t>(paid_in - std::max<std::int64_t>(opening, 0) - paid_back, 0);
  for (std::size_t i = 0; i < a.sales.size(); ++i) {
    const std::int64_t taken = std::min(remaining[i], pool);
    pool -= taken;
    a.sales[i].owed = remaining[i] - taken;
  }
  return true;
}

CreditAccount account_of(const Contact& k, const Account& a, const std::unordered_map<std::string, std::string>& due) {
  // The statement's figures of the sales still owed on; the others add 0.
  CustomerStatement st;
  const std::int64_t today = std::chrono::floor<std::chrono::days>(kr::now()).time_since_epoch().count();
  for (const auto& s : a.sales) {
    if (s.owed <= 0) continue;
    auto& e = st.entries.emplace_back();
    e.kind = "sale";
    e.outstanding = static_cast<double>(s.owed) / 100;
    if (const auto it = due.find(s.id); it != due.end()) {
      e.dueDate = it->second;
      const auto day = sales::statement_due_day(it->second);
      e.overdue = e.outstanding > 0.005 && day && *day < today;
    }
  }
  age_outstanding(st);
  CreditAccount out{a.customer,     k.name,        sales::round_cents(-k.balance), st.overdueTotal, st.agingCurrent,
                    st.aging130,    st.aging3160,  st.aging6190,                   st.agingOver90,  {}};
  const std::unordered_set<std::string_view> of_range(a.ofRange.begin(), a.ofRange.end());
  std::vector<const AccountSale*> listed;
  for (const auto& s : a.sales)
    if (of_range.contains(s.id)) listed.push_back(&s);
  std::sort(listed.begin(), listed.end(), [](const AccountSale* x, const AccountSale* y) {
    return sales::statement_sale_before(x->timestamp, x->id, y->timestamp, y->id);
  });
  for (const AccountSale* s : listed) out.sales.push_back({s->id, static_cast<double>(s->owed) / 100});
  return out;
}

// The statement whole, cut to the range's sales: the account of a customer
// whose amounts cents cannot hold or whose ids no list can.
CreditAccount account_from_statement(db::Connection& c, const Account& a) {
  const CustomerStatement st = customer_statement_read(c, a.customer);
  CreditAccount out{a.customer,  st.customer.name, st.closingBalance, st.overdueTotal, st.agingCurrent,
                    st.aging130, st.aging3160,     st.aging6190,      st.agingOver90,  {}};
  const std::unordered_set<std::string_view> of_range(a.ofRange.begin(), a.ofRange.end());
  for (const auto& e : st.entries)
    if (e.kind == "sale" && of_range.contains(e.reference)) out.sales.push_back({e.reference, e.outstanding});
  return out;
}

void read_accounts(db::Connection& c, std::vector<Account>& accounts, std::vector<CreditAccount>& out) {
  std::vector<std::string> customers;
  std::unordered_map<std::string, Account*> by_customer;
  for (auto& a : accounts) {
    a.whole = !listable(a.customer);
    if (a.whole) continue;
    customers.push_back(a.customer);
    by_customer.emplace(a.customer, &a);
  }
  const std::string ids = json_texts(customers);
  std::unordered_map<std::string, Contact> contacts;
  c.each("SELECT " + std::string(kContactColumns) + " FROM contacts WHERE id IN " + std::string(in_texts(c)), {ids},
         [&](const db::Row& r) {
           Contact k = contact_row_map(r);
           std::string id = k.id;
           contacts.emplace(std::move(id), std::move(k));
         });
  read_sales(c, ids, by_customer);
  read_movements(c, ids, by_customer);
  std::vector<std::string> owed;
  for (auto& a : accounts) {
    if (a.whole) continue;
    a.whole = !spread_payments(a, sales::round_cents(-contacts.at(a.customer).balance));
    for (const auto& s : a.sales)
      if (!a.whole && s.owed > 0) {
        if (!listable(s.id)) a.whole = true;
        owed.push_back(s.id);
      }
  }
  std::unordered_map<std::string, std::string> due;
  if (!owed.empty())
    c.each("SELECT sale_id, due_date FROM customer_credit_terms WHERE sale_id IN " + std::string(in_texts(c)),
           {json_texts(owed)}, [&](const db::Row& r) { due.emplace(r.text(0), r.text(1)); });
  for (const auto& a : accounts)
    out.push_back(a.whole ? account_from_statement(c, a) : account_of(contacts.at(a.customer), a, due));
}

}  // namespace

void install_credit_account_indexes(db::Connection& c) {
  for (const auto sql : kSaleIndexes) c.batch(sql);
  c.batch(std::string("CREATE INDEX IF NOT EXISTS idx_cash_movements_account ON cash_movements") +
          (c.is_sqlite() ? "(source_id, type, amount, note)" : "(source_id, type, amount)") + " WHERE " +
          std::string(kAccountMovementCondition));
}

std::vector<CreditAccount> credit_accounts_of_range(db::DbState& db, const std::string& from, const std::string& to) {
  if (!is_date_text(from)) fail("Date de début invalide");
  if (!is_date_text(to)) fail("Date de fin invalide");
  if (to < from) fail("La date de fin précède la date de début");
  // A sale's day is its timestamp's: the range is [from, the day after to),
  // read through the timestamps' index.
  const std::string before = day_after_bound(parse_date_with_format(to, "%Y-%m-%d"));
  struct Owed {
    std::string sale, customer;
  };
  return db::read_only(db, [&](db::Connection& c) {
    const auto owed = c.list(c.render("SELECT s.id, s.client_id FROM sales s JOIN contacts k ON k.id = s.client_id "
                                      "WHERE s.timestamp >= {p1} AND s.timestamp < {p2} AND "
                                      "s.payment_method = 'credit' AND k.type IN ('client', 'reseller') "
                                      "ORDER BY s.client_id, s.id"),
                             {from, before}, [](const db::Row& r) { return Owed{r.text(0), r.text(1)}; });
    std::vector<CreditAccount> out;
    std::vector<Account> accounts;
    for (std::size_t i = 0; i < owed.size();) {
      Account& a = accounts.emplace_back();
      a.customer = owed[i].customer;
      for (; i < owed.size() && owed[i].customer == a.customer; ++i) a.ofRange.push_back(owed[i].sale);
      if (accounts.size() == kCustomersPerRead || i == owed.size()) {
        read_accounts(c, accounts, out);
        accounts.clear();
      }
    }
    return out;
  });
}

}  // namespace kr::contacts
