#include "db/contacts/credit_accounts.h"

#include <unordered_set>

#include "db/contacts/customer_statement.h"
#include "db/error.h"
#include "db/read/reader.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"

namespace kr::contacts {

std::vector<CreditAccount> credit_accounts_of_range(db::DbState& db, const std::string& from, const std::string& to) {
  if (!is_date_text(from)) fail("Date de début invalide");
  if (!is_date_text(to)) fail("Date de fin invalide");
  if (to < from) fail("La date de fin précède la date de début");
  // A sale's day is its timestamp's: the range is [from, the day after to),
  // read through the timestamps' index.
  const auto after = civil_from_days(days_from_civil(parse_date_with_format(to, "%Y-%m-%d")) + 1);
  const std::string before = after ? date_text(*after) : std::string("\x7f");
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
    std::unordered_set<std::string_view> of_range;
    for (std::size_t i = 0; i < owed.size();) {
      const std::string& customer = owed[i].customer;
      of_range.clear();
      for (; i < owed.size() && owed[i].customer == customer; ++i) of_range.insert(owed[i].sale);
      const CustomerStatement st = customer_statement_read(c, customer);
      CreditAccount a{customer,          st.customer.name, st.closingBalance, st.overdueTotal, st.agingCurrent,
                      st.aging130,       st.aging3160,     st.aging6190,      st.agingOver90,  {}};
      for (const auto& e : st.entries)
        if (e.kind == "sale" && of_range.contains(e.reference)) a.sales.push_back({e.reference, e.outstanding});
      out.push_back(std::move(a));
    }
    return out;
  });
}

}  // namespace kr::contacts
