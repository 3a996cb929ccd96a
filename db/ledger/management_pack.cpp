#include "db/ledger/management_pack.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "db/error.h"
#include "db/expenses/recurring_charges.h"
#include "db/ledger/general_ledger.h"
#include "db/ledger/other_month_sums.h"
#include "db/ledger/sale_month_sums.h"
#include "db/purchases/purchase_reads.h"
#include "db/read/reader.h"
#include "db/sales/money.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_value_share.h"
#include "db/util/date_format.h"

namespace kr::ledger {

namespace {

double cents(double x) { return sales::round_cents(x); }

std::optional<std::int64_t> day_number(const std::string& text) {
  try {
    return days_from_civil(parse_date_with_format(text, "%Y-%m-%d"));
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::string first_ten(const std::string& text) { return text.size() <= 10 ? text : text.substr(0, 10); }

struct Contact {
  std::string id, type, name;
  double balance = 0;
};

struct Candidate {
  std::string id, reference, document_date, due_date;
  double amount = 0;
};

const char* bucket_of(std::int64_t age) {
  if (age <= 0) return "current";
  if (age <= 30) return "days1To30";
  if (age <= 60) return "days31To60";
  if (age <= 90) return "days61To90";
  return "over90";
}

void add_to(AgingBuckets& b, const std::string& bucket, double amount) {
  if (bucket == "current") b.current += amount;
  else if (bucket == "days1To30") b.days1To30 += amount;
  else if (bucket == "days31To60") b.days31To60 += amount;
  else if (bucket == "days61To90") b.days61To90 += amount;
  else b.over90 += amount;
  b.total += amount;
}

AgingBuckets rounded(AgingBuckets b) {
  for (double* v : {&b.current, &b.days1To30, &b.days31To60, &b.days61To90, &b.over90, &b.total}) *v = cents(*v);
  return b;
}

// Payments settle the oldest documents first, so what is still owed sits on
// the newest; what no document explains is an opening balance, over 90 days.
AgingParty age_contact(const Contact& contact, std::vector<Candidate> candidates, std::int64_t as_of) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.document_date != b.document_date) return a.document_date > b.document_date;
    return a.id > b.id;
  });
  AgingParty party{contact.id, contact.name, {}, {}};
  double remaining = cents(std::max(-contact.balance, 0.0));
  for (const auto& c : candidates) {
    if (remaining < 0.005) break;
    const double take = cents(std::min(remaining, std::max(c.amount, 0.0)));
    if (take < 0.005) continue;
    remaining = cents(remaining - take);
    const auto due = day_number(c.due_date);
    const std::int64_t age = due ? as_of - *due : 0;
    party.documents.push_back(
        {c.id, c.reference, c.document_date, c.due_date, cents(c.amount), take, age, due ? bucket_of(age) : "current"});
  }
  if (remaining >= 0.005)
    party.documents.push_back(
        {"opening:" + contact.id, "Solde antérieur / import", "", "", remaining, remaining, 91, "over90"});
  std::stable_sort(party.documents.begin(), party.documents.end(),
                   [](const AgingDocument& a, const AgingDocument& b) { return a.dueDate < b.dueDate; });
  for (const auto& d : party.documents) add_to(party.buckets, d.bucket, d.outstanding);
  party.buckets = rounded(party.buckets);
  return party;
}

// The candidate a sale on account is for its customer's ageing.
Candidate candidate_of(const sales::Sale& s) {
  const std::string day = first_ten(s.timestamp);
  const std::vector<std::string> refunded = s.refundedItems.value_or(std::vector<std::string>{});
  return {s.id, s.id, day, day, cents(s.total - sales::sale_discount_share(s, refunded))};
}

// The sales on account that age_contact reaches for each owing customer
// (`left`: what each owes, by id). What a customer owes sits on their newest
// sales, so each customer's are read from as_of backwards, newest first,
// and stop once the balance is spread as age_contact spreads it (in its
// order: newest day first, then highest id); only a balance that no sale
// explains takes the reading back to the customer's first sale. The sales
// past where a balance is spread are never reached by the ageing, so they
// are not read.
void read_owed_sales(db::Connection& c, const std::string& as_of, std::unordered_map<std::string, double> left,
                     std::unordered_map<std::string, std::vector<Candidate>>& owed) {
  const auto after = timestamps_end(as_of);
  if (!after) {
    sales::each_credit_sale(c, [&](sales::Sale&& s) {
      if (!s.clientId || first_ten(s.timestamp) > as_of) return;
      if (const auto it = owed.find(*s.clientId); it != owed.end()) it->second.push_back(candidate_of(s));
    });
    return;
  }
  std::vector<Candidate> day;  // the customer's sales of one day, as read
  for (auto& [customer, owes] : left) {
    auto& out = owed[customer];
    // The walk of age_contact over a day's sales in its order, to where it stops.
    const auto walk = [&] {
      std::stable_sort(day.begin(), day.end(), [](const Candidate& a, const Candidate& b) { return a.id > b.id; });
      for (auto& x : day) {
        if (owes < 0.005) break;
        const double take = cents(std::min(owes, std::max(x.amount, 0.0)));
        if (take >= 0.005) owes = cents(owes - take);
        out.push_back(std::move(x));
      }
      day.clear();
    };
    sales::each_credit_sale_of(c, customer, *after, [&](sales::Sale&& s) {
      Candidate x = candidate_of(s);
      if (!day.empty() && day.front().document_date != x.document_date) walk();
      if (owes < 0.005) return false;
      day.push_back(std::move(x));
      return true;
    });
    walk();
  }
}

AgingSection section(std::string code, std::string_view label, const std::string& as_of_text,
                     std::vector<AgingParty> parties, double ledger_balance) {
  AgingSection s;
  s.accountCode = std::move(code);
  s.semantics = std::string(label) + " au " + as_of_text +
                ". Les règlements soldent d’abord les documents les plus anciens; les soldes importés sans document "
                "sont classés à plus de 90 jours.";
  std::stable_sort(parties.begin(), parties.end(),
                   [](const AgingParty& a, const AgingParty& b) { return a.buckets.total > b.buckets.total; });
  for (const auto& p : parties) {
    s.buckets.current += p.buckets.current;
    s.buckets.days1To30 += p.buckets.days1To30;
    s.buckets.days31To60 += p.buckets.days31To60;
    s.buckets.days61To90 += p.buckets.days61To90;
    s.buckets.over90 += p.buckets.over90;
    s.buckets.total += p.buckets.total;
  }
  s.buckets = rounded(s.buckets);
  s.parties = std::move(parties);
  s.operationalTotal = s.buckets.total;
  s.ledgerBalance = cents(ledger_balance);
  s.difference = cents(s.operationalTotal - s.ledgerBalance);
  s.reconciled = std::fabs(s.difference) < 0.01;
  return s;
}

double balance_of(const GeneralLedgerReport& r, std::string_view code) {
  for (const auto& row : r.trialBalance)
    if (row.accountCode == code) return row.balance;
  return 0;
}

}  // namespace

std::vector<StockValuationLine> stock_valuation_lines(db::Connection& c) {
  struct Row {
    std::string id, name;
    double stock = 0, cost = 0, remaining = 0, unit_cost = 0;
    std::optional<std::int64_t> batch;
    std::optional<std::string> purchase;
  };
  struct Product {
    std::string name;
    double stock = 0, cost = 0, batches = 0, layered = 0;
    std::vector<std::string> sources;
  };
  // Grouped as the rows come, by product id in bytewise order.
  std::map<std::string, Product> products;
  c.each(c.pick("SELECT p.id,p.name,p.stock,p.cost,COALESCE(b.remaining_quantity,0),COALESCE(b.unit_cost,0),b.id,"
                "l.purchase_id FROM products p "
                "LEFT JOIN inventory_batches b ON b.product_id=p.id AND b.remaining_quantity>0 "
                "LEFT JOIN purchase_batch_links l ON l.batch_id=b.id WHERE p.is_active=1 ORDER BY p.name,b.id",
                "SELECT p.id,p.name,p.stock,p.cost,COALESCE(b.remaining_quantity,0),COALESCE(b.unit_cost,0),b.id,"
                "l.purchase_id FROM products p "
                "LEFT JOIN inventory_batches b ON b.product_id=p.id AND b.remaining_quantity>0 "
                "LEFT JOIN purchase_batch_links l ON l.batch_id=b.id WHERE p.is_active=TRUE ORDER BY p.name,b.id"),
         {}, [&](const db::Row& r) {
           const auto [it, fresh] = products.try_emplace(r.text(0));
           Product& p = it->second;
           if (fresh) p = Product{r.text(1), r.real(2), r.real(3), 0, 0, {}};
           const double remaining = r.real(4);
           p.batches += remaining;
           p.layered += remaining * r.real(5);
           if (const auto batch = r.opt_i64(6)) p.sources.push_back("batch:" + std::to_string(*batch));
           if (const auto purchase = r.opt_text(7)) p.sources.push_back("purchase:" + *purchase);
         });
  std::vector<StockValuationLine> lines;
  lines.reserve(products.size());
  for (auto& [id, p] : products) {
    // What the layers hold at their own costs; what no layer holds (stock
    // sold below zero, or older stock never layered) at the product's cost,
    // the cost it is drawn at.
    const double worth = p.layered + (p.stock - p.batches) * p.cost;
    // The unit cost of what is held, so that stock × cost reads as the value.
    const double unit = std::fabs(p.stock) > 1e-9 ? worth / p.stock : p.cost;
    lines.push_back({id, std::move(p.name), p.stock, cents(p.batches), cents(unit), cents(worth), std::move(p.sources)});
  }
  return lines;
}

ManagementPack build_management_pack(db::DbState& db, const std::string& as_of, const std::string& horizon,
                                     const std::string& generated_at) {
  const auto as_of_day = day_number(as_of);
  if (!as_of_day || !is_date_text(as_of)) fail("Date de situation invalide");

  // Every figure comes from one read transaction: a write landing meanwhile
  // cannot set the ageing against a ledger of another moment.
  std::vector<Contact> contacts;
  // Only a sale on account to a customer who owes can be what is still owed;
  // each is kept as the little the ageing needs, and only as far back as the
  // ageing reaches.
  std::unordered_map<std::string, std::vector<Candidate>> owed_sales;  // by customer
  std::vector<purchases::Purchase> receipts;
  GeneralLedgerReport ledger;
  std::vector<expenses::RecurringObligation> obligations;
  std::vector<StockValuationLine> stock_lines;
  const std::string origin(kLedgerOrigin);
  // The ledger's position takes the sales of past months from their kept sums.
  keep_sale_months(db, as_of.substr(0, 7));
  keep_other_months(db, as_of.substr(0, 7));
  db::read_only(db, [&](db::Connection& c) {
    contacts = c.list("SELECT id,type,name,balance FROM contacts ORDER BY name", {},
                      [](const db::Row& r) { return Contact{r.text(0), r.text(1), r.text(2), r.real(3)}; });
    std::unordered_map<std::string, double> owing;
    for (const auto& k : contacts)
      if (k.type == "client" && k.balance < -0.005) {
        owed_sales.try_emplace(k.id);
        owing.emplace(k.id, cents(std::max(-k.balance, 0.0)));
      }
    read_owed_sales(c, as_of, std::move(owing), owed_sales);
    // Only what a supplier is owed is aged: the receipts of the others are
    // not read.
    for (const auto& k : contacts)
      if (k.type == "supplier" && k.balance < -0.005)
        for (auto& p : purchases::load_supplier_receipts(c, k.id)) receipts.push_back(std::move(p));
    ledger = read_trial_balance(c, origin, as_of);
    obligations = expenses::recurring_obligations_select(c, as_of);
    stock_lines = stock_valuation_lines(c);
  });

  std::unordered_map<std::string, std::vector<const purchases::Purchase*>> receipts_of;  // by supplier
  for (const auto& p : receipts)
    if (p.supplier_id) receipts_of[*p.supplier_id].push_back(&p);
  std::vector<AgingParty> customers, suppliers;
  for (const auto& k : contacts) {
    if (!(k.balance < -0.005)) continue;
    std::vector<Candidate> candidates;
    if (k.type == "client") {
      if (const auto own = owed_sales.find(k.id); own != owed_sales.end()) candidates = std::move(own->second);
      customers.push_back(age_contact(k, std::move(candidates), *as_of_day));
    } else if (k.type == "supplier") {
      const auto own = receipts_of.find(k.id);
      for (const auto* receipt : own == receipts_of.end() ? std::vector<const purchases::Purchase*>{} : own->second) {
        const auto& p = *receipt;
        const std::string day = first_ten(p.document_date.empty() ? p.created_at : p.document_date);
        if (day > as_of) continue;
        const double settled =
            p.amount_paid + p.allocated_paid + p.returned_total - p.refunded_total + p.allocated_credit;
        candidates.push_back({p.id, p.terms.invoice_number.empty() ? p.id : p.terms.invoice_number, day,
                              p.terms.due_date.empty() ? day : p.terms.due_date,
                              cents(std::max(0.0, p.total - settled))});
      }
      suppliers.push_back(age_contact(k, std::move(candidates), *as_of_day));
    }
  }

  ManagementPack pack;
  pack.generatedAt = generated_at;
  pack.asOfDate = as_of;
  pack.horizonDate = horizon;
  pack.customerAging =
      section("120000", "Créances clients vivantes", as_of, std::move(customers), balance_of(ledger, "120000"));
  pack.supplierAging =
      section("401000", "Dettes fournisseurs vivantes", as_of, std::move(suppliers), -balance_of(ledger, "401000"));

  auto& com = pack.commitments;
  com.semantics = "Échéances récurrentes impayées générées jusqu’au " + horizon +
                  "; les paiements annulés sont de nouveau dus.";
  double overdue = 0, due30 = 0, later = 0;
  for (const auto& o : obligations) {
    if (o.status == "cancelled" || !(o.outstanding > 0.005) || o.due_date > horizon) continue;
    const std::int64_t due = day_number(o.due_date).value_or(*as_of_day);
    if (due < *as_of_day) overdue += o.outstanding;
    else if (due <= *as_of_day + 30) due30 += o.outstanding;
    else later += o.outstanding;
    com.lines.push_back({o.id, o.label, o.category, o.supplier_name, o.due_date, cents(o.amount_due),
                         cents(o.amount_paid), cents(o.outstanding), o.overdue, o.status});
  }
  com.overdueTotal = cents(overdue);
  com.due30Total = cents(due30);
  com.laterTotal = cents(later);
  com.total = cents(overdue + due30 + later);

  auto& stock = pack.stockValuation;
  stock.semantics = "Valorisation du stock vivant au coût de ses lots (premier entré, premier sorti) au moment de la "
                    "génération; comparaison avec le compte 300000 cumulé au " + as_of +
                    ". Les lots et achats sources restent drillables.";
  double value = 0;
  for (const auto& l : stock_lines) value += l.value;
  stock.lines = std::move(stock_lines);
  stock.operationalValue = cents(value);
  stock.ledgerBalance = cents(balance_of(ledger, "300000"));
  stock.difference = cents(stock.operationalValue - stock.ledgerBalance);
  stock.reconciled = std::fabs(stock.difference) < 0.01;
  return pack;
}

std::string write_management_pack_json(const ManagementPack& p) { return json::to_json_text(p); }

}  // namespace kr::ledger
