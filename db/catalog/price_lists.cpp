#include "db/catalog/price_lists.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "db/config/text.h"
#include "db/error.h"
#include "db/events/domain_event_kinds.h"
#include "db/events/domain_events.h"
#include "db/events/record_after_commit.h"
#include "db/requests/write_requests.h"
#include "db/stock/stock_locks.h"
#include "db/util/bounds.h"
#include "db/util/calendar.h"
#include "db/util/clock.h"
#include "db/util/date_format.h"
#include "db/util/ids.h"

namespace kr::db {
namespace {

std::optional<std::string> trimmed_date(const std::optional<std::string>& d) {
  if (!d) return std::nullopt;
  const std::string_view t = trim_white_space(*d);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The date in its one written form ("2025-2-28" is "2025-02-28"): the till
// and the checkout compare a list's dates with the day as texts.
std::optional<std::string> written_date(const std::optional<std::string>& d) {
  if (!d) return std::nullopt;
  try {
    return date_text(parse_date_with_format(*d, "%Y-%m-%d"));
  } catch (const Error&) {
    fail("Les dates du tarif doivent être valides");
  }
}

// The PC's date as it holds it, in its one written form when it has one: a
// list stored before dates were checked compares its text with the day there,
// and does the same here.
std::optional<std::string> date_as_stored(const std::optional<std::string>& d) {
  if (!d) return std::nullopt;
  try {
    return written_date(d);
  } catch (const Error&) {
    return d;
  }
}

// Every check that needs no database, in the order the refusals are given.
// The shop's copy keeps only those its writes need (ids, finite prices of 0
// or more, as every database holds them, each article once).
void normalise(PriceList& l, bool shop_copy) {
  if (l.items.size() > kMaxPriceListLines) fail(std::string(kTooManyPriceListLines));
  l.name = collapse_spaces(l.name);
  if (l.name.empty() && !shop_copy) fail("Le nom du tarif est obligatoire");
  if (shop_copy) {
    l.effective_from = date_as_stored(trimmed_date(l.effective_from));
    l.effective_to = date_as_stored(trimmed_date(l.effective_to));
  } else {
    l.effective_from = written_date(trimmed_date(l.effective_from));
    l.effective_to = written_date(trimmed_date(l.effective_to));
    if (l.effective_from && l.effective_to && *l.effective_from > *l.effective_to)
      fail("La date de fin doit suivre la date de début");
  }
  std::unordered_set<std::string> seen;
  for (const auto& item : l.items) {
    // An article's price on the list becomes a sale line's: bounded as one.
    if (trim_white_space(item.product_id).empty() || !std::isfinite(item.price) || item.price < 0 ||
        !id_in_bounds(item.product_id) || (!shop_copy && !amount_in_bounds(item.price)))
      fail("Un article du tarif contient un prix invalide");
    if (!seen.insert(item.product_id).second) fail("Un article apparaît deux fois dans le tarif");
  }
  if (!shop_copy) require_name(l.name);
  if (!trim_white_space(l.id).empty()) require_id(l.id);
  for (const auto& id : l.customer_ids) require_id(id);
  std::sort(l.customer_ids.begin(), l.customer_ids.end());
  l.customer_ids.erase(std::unique(l.customer_ids.begin(), l.customer_ids.end()), l.customer_ids.end());
  if (trim_white_space(l.id).empty()) l.id = new_id("price-list");
}

}  // namespace

std::vector<PriceList> load_price_lists(DbState& db) {
  return db.run([](Connection& c) {
    std::vector<PriceList> lists = c.list(
        "SELECT id, name, priority, effective_from, effective_to, active FROM price_lists WHERE archived_at IS NULL "
        "ORDER BY priority DESC, name",
        {}, [](const Row& r) {
          return PriceList{r.text(0), r.text(1), r.i64(2), r.opt_text(3), r.opt_text(4), r.boolean(5), {}, {}};
        });
    const std::string items = c.render("SELECT product_id, price FROM price_list_items WHERE price_list_id = {p1} "
                                       "ORDER BY product_id");
    const std::string customers =
        c.render("SELECT contact_id FROM contact_price_lists WHERE price_list_id = {p1} ORDER BY contact_id");
    for (auto& l : lists) {
      l.items = c.list(items, {l.id}, [](const Row& r) { return PriceListItem{r.text(0), r.real(1)}; });
      l.customer_ids = c.list(customers, {l.id}, [](const Row& r) { return r.text(0); });
    }
    return lists;
  });
}

PriceList store_price_list(DbState& db, PriceList l, PriceListSource source,
                           const std::optional<std::string>& request_id) {
  const bool shop_copy = source == PriceListSource::ShopCopy;
  const bool fresh = trim_white_space(l.id).empty();
  normalise(l, shop_copy);
  // Only a new list is made by its request: a known one is saved over.
  WriteRequest request;
  if (fresh && request_id) {
    PriceList content = l;
    content.id.clear();
    request = write_request(request_id, "price-list", nlohmann::json::parse(json::to_json_text(content)));
  }
  const std::string payload = json::to_json_text(l);
  const std::string changed_at = domain_event_time_text(now());
  std::optional<std::string> earlier;
  db.transact([&](Connection& c) {
    if ((earlier = write_request_made(c, request))) return;
    c.execute(c.render("INSERT INTO price_lists (id, name, priority, effective_from, effective_to, active, "
                       "archived_at) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, NULL) ON CONFLICT(id) DO UPDATE SET "
                       "name = excluded.name, priority = excluded.priority, effective_from = excluded.effective_from, "
                       "effective_to = excluded.effective_to, active = excluded.active, archived_at = NULL"),
              {l.id, l.name, l.priority, l.effective_from, l.effective_to, l.active});
    // Each assignment holds its customer's key until the commit: taken
    // before the articles', as a sale on account takes its customer's row
    // before its articles, or such a sale of the list's articles to one of
    // its customers deadlocks with the save (the ids are sorted above).
    if (c.is_postgres() && !l.customer_ids.empty())
      c.each("SELECT id FROM contacts WHERE id = ANY(($1::text)::text[]) ORDER BY id FOR KEY SHARE",
             {stock::pg_text_array_literal(l.customer_ids)}, [](const Row&) {});
    // Each item holds its article's key until the commit, taken in the order
    // the list gives: in ascending id, as every stock writer locks articles,
    // or a sale of two of them on another till deadlocks with the save. Both
    // before the stored lines go: deleting an article removes its lines
    // after locking it, so a save holding them and then waiting on the
    // article would deadlock with that deletion.
    {
      std::vector<std::string> ids;
      for (const auto& item : l.items) ids.push_back(item.product_id);
      stock::hold_products_referenced(c, std::move(ids));
    }
    c.execute(c.render("DELETE FROM price_list_items WHERE price_list_id = {p1}"), {l.id});
    c.execute(c.render("DELETE FROM contact_price_lists WHERE price_list_id = {p1}"), {l.id});
    const std::string insert_item =
        c.render("INSERT INTO price_list_items (price_list_id, product_id, price) VALUES ({p1}, {p2}, {p3})");
    for (const auto& item : l.items) c.execute(insert_item, {l.id, item.product_id, item.price});
    for (const auto& customer : l.customer_ids) {
      // The shop may have moved a customer of the list to the suppliers' side
      // since: its copy keeps the assignment, which prices no sale of theirs.
      if (!c.exists(c.render(shop_copy ? "SELECT 1 FROM contacts WHERE id = {p1}"
                                       : "SELECT 1 FROM contacts WHERE id = {p1} AND type IN ('client','reseller')"),
                    {customer}))
        fail("Un client assigné est introuvable");
      c.execute(c.render("INSERT INTO contact_price_lists (contact_id, price_list_id) VALUES ({p1}, {p2})"),
                {customer, l.id});
    }
    const std::int64_t version =
        c.one(c.render("SELECT COALESCE(MAX(version), 0) + 1 FROM price_list_versions WHERE price_list_id = {p1}"),
              {l.id}, [](const Row& r) { return r.i64(0); });
    c.execute(c.render("INSERT INTO price_list_versions (price_list_id, version, payload, changed_at) VALUES ({p1}, "
                       "{p2}, {p3}, {p4})"),
              {l.id, version, payload, changed_at});
    write_request_keep_made(c, request, l.id);
  });
  if (earlier) {
    for (auto& stored : load_price_lists(db))
      if (stored.id == *earlier) return stored;
    fail("Tarif introuvable");
  }
  record_domain_event_after_commit(db, {event_kind::kPriceListSaved, l.id, std::nullopt});
  return l;
}

void archive_price_list_row(DbState& db, const std::string& id) {
  const std::string at = domain_event_time_text(now());
  db.run([&](Connection& c) {
    c.execute(c.render(c.is_sqlite() ? "UPDATE price_lists SET active = 0, archived_at = {p1} WHERE id = {p2}"
                                     : "UPDATE price_lists SET active = FALSE, archived_at = {p1} WHERE id = {p2}"),
              {at, id});
  });
  record_domain_event_after_commit(db, {event_kind::kPriceListArchived, id, std::nullopt});
}

}  // namespace kr::db
