#include "db/sales/sale_reads.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/error.h"
#include "db/read/reader.h"
#include "db/json/write.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_receipt_index.h"
#include "db/sales/sale_row.h"
#include "db/stock/fifo_consume.h"
#include "db/sync/journal_reads.h"
#include "db/stock/stock_locks.h"
#include "db/util/calendar.h"
#include "db/util/date_format.h"
#include "db/util/json_text.h"
#include "db/util/timestamp_text.h"
#include "db/util/utf8.h"

namespace kr::sales {
namespace {

std::vector<Sale> select_sales(db::Connection& c, std::string_view where_and_order, std::vector<db::Value> params) {
  const std::string sql = c.render(fmt::format("SELECT {} FROM sales {}", kSaleColumns, where_and_order));
  return c.is_sqlite() ? c.list(sql, params, read_sale_row) : c.list(sql, params, read_sale_row_pg);
}

// The range [from, day after to) of two "%Y-%m-%d" bounds put in order, or
// none when either bound is not a date.
struct DayRange {
  std::string from;
  std::string end;
};
std::optional<DayRange> day_range(std::string from, std::string to) {
  if (from > to) std::swap(from, to);
  try {
    parse_date_with_format(from, "%Y-%m-%d");
    return DayRange{std::move(from), day_after_bound(parse_date_with_format(to, "%Y-%m-%d"))};
  } catch (const Error&) {
    return std::nullopt;
  }
}

// A sale's place in the order newest timestamp first, then highest id: its
// timestamp and id. Pages that resume after a place go through the
// timestamps' index however long the history before it.
using SalePlace = std::pair<std::string, std::string>;

// At most `limit` of the sales `where` selects (a condition on {p1}..{pN},
// N the count of `params`; empty for every sale) in that order, those after
// `after` when it is given.
std::vector<Sale> sales_page_after(db::Connection& c, std::string_view where, std::vector<db::Value> params,
                                   const std::optional<SalePlace>& after, std::int64_t limit) {
  const auto next = [&] { return fmt::format("{{p{}}}", params.size() + 1); };
  std::string sql(where);
  if (after) {
    const std::string at = next();
    params.emplace_back(after->first);
    const std::string id = next();
    params.emplace_back(after->second);
    sql += fmt::format("{}timestamp <= {} AND (timestamp < {} OR id < {})", sql.empty() ? "" : " AND ", at, at, id);
  }
  const std::string limit_at = next();
  params.emplace_back(limit);
  return select_sales(c, fmt::format("{}{} ORDER BY timestamp DESC, id DESC LIMIT {}", sql.empty() ? "" : "WHERE ",
                                     sql, limit_at),
                      std::move(params));
}

// Every sale `where` selects, in that order, `page_size` at a time, until `fn`
// answers false.
void each_sale_paged(db::Connection& c, std::string_view where, const std::vector<db::Value>& params,
                     std::int64_t page_size, FunctionRef<bool(Sale&&)> fn) {
  std::optional<SalePlace> after;
  for (;;) {
    std::vector<Sale> page = sales_page_after(c, where, params, after, page_size);
    const bool last = static_cast<std::int64_t>(page.size()) < page_size;
    if (!last) after.emplace(page.back().timestamp, page.back().id);
    for (auto& s : page)
      if (!fn(std::move(s))) return;
    if (last) return;
  }
}

constexpr std::string_view kInRange =
    "((business_date >= {p1} AND business_date < {p2}) OR "
    "((business_date IS NULL OR business_date = '') AND timestamp >= {p1} AND timestamp < {p2}))";

}  // namespace

std::vector<Sale> list_sale_rows(db::DbState& db) {
  return db::read_only(db, [](db::Connection& c) { return list_sale_rows(c); });
}

std::vector<Sale> list_sale_rows(db::Connection& c) { return select_sales(c, "ORDER BY timestamp DESC", {}); }

std::vector<Sale> sale_rows_page(db::DbState& db, const std::optional<std::pair<std::string, std::string>>& after, std::int64_t limit) {
  return db::read_only(db, [&](db::Connection& c) { return sale_rows_page(c, after, limit); });
}

std::vector<Sale> sale_rows_page(db::Connection& c, const std::optional<std::pair<std::string, std::string>>& after,
                                 std::int64_t limit) {
  return sales_page_after(c, "", {}, after, limit);
}

void each_sale_in_timestamps(db::Connection& c, std::string_view from, std::string_view before,
                             FunctionRef<void(Sale&&)> fn) {
  const std::vector<db::Value> range{std::string(from), std::string(before)};
  if (c.is_sqlite()) {
    const std::string sql =
        c.render(fmt::format("SELECT {} FROM sales WHERE timestamp >= {{p1}} AND timestamp < {{p2}}", kSaleColumns));
    c.query(sql, range, [&](const db::Row& r) {
      fn(read_sale_row(r));
      return true;
    });
    return;
  }
  // The client holds a whole result at once: pages of the range keep it
  // small however many years the range spans.
  each_sale_paged(c, "timestamp >= {p1} AND timestamp < {p2}", range, 5000, [&](Sale&& s) {
    fn(std::move(s));
    return true;
  });
}

void install_credit_sales_index(db::Connection& c) {
  c.batch("CREATE INDEX IF NOT EXISTS idx_sales_credit_client_time ON sales(client_id, timestamp) "
          "WHERE payment_method = 'credit'");
}

void each_credit_sale_of(db::Connection& c, const std::string& client_id, const std::string& before,
                         FunctionRef<bool(Sale&&)> fn) {
  // A customer's newest sales usually say all that is wanted of them.
  each_sale_paged(c, "client_id = {p1} AND payment_method = 'credit' AND timestamp < {p2}", {client_id, before}, 32,
                  fn);
}

std::vector<Sale> sales_of_ids(db::Connection& c, const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  return select_sales(c,
                      c.is_sqlite() ? "WHERE id IN (SELECT value FROM json_each({p1}))"
                                    : "WHERE id IN (SELECT jsonb_array_elements_text({p1}::text::jsonb))",
                      {nlohmann::json(ids).dump()});
}

void each_credit_sale(db::Connection& c, FunctionRef<void(Sale&&)> fn) {
  constexpr std::string_view kOnAccount = "payment_method = 'credit' AND client_id IS NOT NULL";
  if (c.is_sqlite()) {
    c.query(fmt::format("SELECT {} FROM sales WHERE {}", kSaleColumns, kOnAccount), {}, [&](const db::Row& r) {
      fn(read_sale_row(r));
      return true;
    });
    return;
  }
  constexpr std::int64_t kPage = 5000;
  std::optional<std::string> after;
  for (;;) {
    auto page = after ? select_sales(c, fmt::format("WHERE {} AND id > {{p1}} ORDER BY id LIMIT {{p2}}", kOnAccount),
                                     {*after, kPage})
                      : select_sales(c, fmt::format("WHERE {} ORDER BY id LIMIT {{p1}}", kOnAccount), {kPage});
    const bool last = static_cast<std::int64_t>(page.size()) < kPage;
    if (!last) after = page.back().id;
    for (auto& s : page) fn(std::move(s));
    if (last) break;
  }
}

void each_sale_row(db::Connection& c, FunctionRef<void(Sale&&)> fn) {
  if (c.is_sqlite()) {
    // In storage order: one pass over the table, no index lookups.
    c.query(fmt::format("SELECT {} FROM sales", kSaleColumns), {}, [&](const db::Row& r) {
      fn(read_sale_row(r));
      return true;
    });
    return;
  }
  // The client holds a whole result at once: pages keep it small.
  each_sale_paged(c, "", {}, 5000, [&](Sale&& s) {
    fn(std::move(s));
    return true;
  });
}

std::vector<Sale> sales_between_dates(db::DbState& db, std::string from, std::string to) {
  const auto range = day_range(std::move(from), std::move(to));
  if (!range) return list_sale_rows(db);
  return db::read_only(db, [&](db::Connection& c) {
    return select_sales(c, fmt::format("WHERE {} ORDER BY timestamp DESC, id DESC", kInRange),
                        {range->from, range->end});
  });
}

namespace {

// A sale's business day as the ranges above read it: its business date, or
// its timestamp when it has none. The index of the days below is made on
// this very expression, so the page reads go through it.
constexpr std::string_view kSaleDay =
    "(CASE WHEN business_date IS NULL OR business_date = '' THEN timestamp ELSE business_date END)";

std::string_view day_of(const Sale& s) {
  return s.businessDate && !s.businessDate->empty() ? std::string_view(*s.businessDate) : std::string_view(s.timestamp);
}

// A page's place, the last sale's day, timestamp and id: the length of the
// day, ':', the day, the length of the timestamp, ':', the timestamp, then
// the id (which may hold any character).
struct PagePlace {
  std::string day, timestamp, id;
};

std::string sales_cursor_of(const Sale& s) {
  const std::string_view day = day_of(s);
  return std::to_string(day.size()) + ':' + std::string(day) + std::to_string(s.timestamp.size()) + ':' + s.timestamp +
         s.id;
}

// One "length:text" piece at the front of `rest`, taken off it.
std::string take_counted(std::string_view& rest) {
  const auto colon = rest.find(':');
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + (colon == std::string_view::npos ? 0 : colon), length);
  if (colon == std::string_view::npos || colon == 0 || ec != std::errc() || end != rest.data() + colon ||
      length > rest.size() - colon - 1)
    fail("Curseur de page invalide");
  std::string out(rest.substr(colon + 1, length));
  rest.remove_prefix(colon + 1 + length);
  return out;
}

PagePlace sales_cursor_place(std::string_view cursor) {
  PagePlace p;
  p.day = take_counted(cursor);
  p.timestamp = take_counted(cursor);
  p.id = std::string(cursor);
  return p;
}

}  // namespace

void install_sale_day_index(db::Connection& c) {
  c.batch(fmt::format("CREATE INDEX IF NOT EXISTS idx_sales_day_time ON sales({}, timestamp, id)", kSaleDay));
}

SalesPage sales_page_of_days(db::DbState& db, std::string from, std::string to,
                             const std::optional<std::string>& after, std::int64_t limit) {
  const auto range = day_range(std::move(from), std::move(to));
  if (!range) fail("sales:bad-range");
  std::optional<PagePlace> place;
  if (after) place = sales_cursor_place(*after);
  // The days' index bounds every page to the range and resumes it after its
  // place, so a page costs its own sales however long the history around.
  SalesPage page;
  db::read_only(db, [&](db::Connection& c) {
    std::string where = fmt::format("WHERE {0} >= {{p1}} AND {0} < {{p2}}", kSaleDay);
    std::vector<db::Value> params{range->from, range->end};
    if (place) {
      // SQLite seeks by one upper bound of the days only: the place's day,
      // when it lies in the range (SQLite compares bytes, as here), starts
      // the page at that day rather than at the range's end.
      if (c.is_sqlite() && place->day < range->end) where = fmt::format("WHERE {0} >= {{p1}} AND {0} <= {{p3}}", kSaleDay);
      where += fmt::format(" AND ({}, timestamp, id) < ({{p3}}, {{p4}}, {{p5}})", kSaleDay);
      params.insert(params.end(), {place->day, place->timestamp, place->id});
    }
    where += fmt::format(" ORDER BY {} DESC, timestamp DESC, id DESC LIMIT {{p{}}}", kSaleDay, params.size() + 1);
    params.emplace_back(limit + 1);
    page.sales = select_sales(c, where, std::move(params));
  });
  if (static_cast<std::int64_t>(page.sales.size()) > limit) {
    page.sales.resize(static_cast<std::size_t>(limit));
    page.salesCursor = sales_cursor_of(page.sales.back());
  }
  return page;
}

SalesPage sales_page_of_times(db::DbState& db, const std::string& from, const std::string& before,
                              const std::optional<std::string>& after, std::int64_t limit) {
  // An unreadable bound would answer the whole history.
  if (!parse_rfc3339_instant(from) || !parse_rfc3339_instant(before)) fail("sales:bad-range");
  std::optional<SalePlace> place;
  if (after) {
    std::string_view rest(*after);
    std::string timestamp = take_counted(rest);
    place.emplace(std::move(timestamp), std::string(rest));
  }
  SalesPage page;
  db::read_only(db, [&](db::Connection& c) {
    page.sales = sales_page_after(c, "timestamp >= {p1} AND timestamp < {p2}", {from, before}, place, limit + 1);
  });
  if (static_cast<std::int64_t>(page.sales.size()) > limit) {
    page.sales.resize(static_cast<std::size_t>(limit));
    const Sale& last = page.sales.back();
    page.salesCursor = std::to_string(last.timestamp.size()) + ':' + last.timestamp + last.id;
  }
  return page;
}

std::string write_sales_page_json(const SalesPage& page) {
  std::string out = "{\"sales\":";
  json::Codec<std::vector<Sale>>::write(out, page.sales);
  if (page.salesCursor) {
    out += ",\"salesCursor\":";
    json::write_string(out, *page.salesCursor);
  }
  out += '}';
  return out;
}

void each_sale_between_dates(db::Connection& c, std::string from, std::string to, FunctionRef<bool(Sale&&)> fn) {
  const auto range = day_range(std::move(from), std::move(to));
  const std::string where = range ? fmt::format("WHERE {} ORDER BY timestamp DESC, id DESC", kInRange)
                                  : std::string("ORDER BY timestamp DESC");
  std::vector<db::Value> params;
  if (range) params = {range->from, range->end};
  const std::string select = fmt::format("SELECT {} FROM sales {}", kSaleColumns, where);
  if (c.is_sqlite()) {
    c.query(c.render(select), params, [&](const db::Row& r) { return fn(read_sale_row(r)); });
    return;
  }
  // The server keeps the rows to come; the client holds a page of them.
  constexpr std::int64_t kPage = 2000;
  const auto none = [](const db::Row&) { return true; };
  // Every row of the cursor is read, and the server is told so: planning a
  // cursor for its first rows, it walked the timestamps' index through the
  // shop's whole history to hand a year's sales over in order unsorted.
  c.query("SET LOCAL cursor_tuple_fraction = 1", {}, none);
  c.query(c.render("DECLARE kr_sales_between NO SCROLL CURSOR FOR " + select), params, none);
  c.query("SET LOCAL cursor_tuple_fraction TO DEFAULT", {}, none);
  const std::string fetch = fmt::format("FETCH {} FROM kr_sales_between", kPage);
  for (bool more = true; more;) {
    std::vector<Sale> page = c.list(fetch, {}, read_sale_row_pg);
    more = static_cast<std::int64_t>(page.size()) == kPage;
    for (auto& s : page)
      if (!fn(std::move(s))) {
        more = false;
        break;
      }
  }
  c.query("CLOSE kr_sales_between", {}, none);
}

std::vector<Sale> sales_with_product_rows(db::DbState& db, const std::string& product_id, std::string from,
                                          std::string to) {
  const std::string needle = nlohmann::json(product_id).dump();
  const auto range = day_range(std::move(from), std::move(to));
  if (!range) fail("sales:bad-range");
  std::vector<Sale> found = db::read_only(db, [&](db::Connection& c) {
    const std::string_view match = c.is_postgres() ? "strpos(items_json, {p3}) > 0" : "instr(items_json, {p3}) > 0";
    return select_sales(c, fmt::format("WHERE {} AND {} ORDER BY timestamp DESC", kInRange, match),
                        {range->from, range->end, needle});
  });
  // The text match also hits a barcode or name equal to the id: keep only
  // the sales with a line of that product.
  std::erase_if(found, [&](const Sale& s) {
    return std::none_of(s.items.begin(), s.items.end(), [&](const SaleItem& it) { return it.id == product_id; });
  });
  return found;
}

std::vector<Sale> sales_of_customer_rows(db::DbState& db, const std::string& customer_id, std::int64_t limit) {
  const std::int64_t n = std::clamp<std::int64_t>(limit, 1, 1000);
  return db::read_only(db, [&](db::Connection& c) {
    return select_sales(c, "WHERE client_id = {p1} ORDER BY timestamp DESC LIMIT {p2}", {customer_id, n});
  });
}

std::optional<Sale> sale_find_row(db::DbState& db, const std::optional<std::string>& id,
                                  const std::optional<std::string>& receipt) {
  auto by_id = [](db::Connection& c, const std::string& sale_id) -> std::optional<Sale> {
    auto rows = select_sales(c, "WHERE id = {p1}", {sale_id});
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  };
  if (id) return db::read_only(db, [&](db::Connection& c) { return by_id(c, *id); });
  if (!receipt) return std::nullopt;
  std::string code(trim_ascii_white_space(*receipt));
  for (char& ch : code) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (code.size() != 11 || code[0] != 'R' ||
      !std::all_of(code.begin() + 1, code.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  return db::read_only(db, [&](db::Connection& c) { return sale_by_receipt(c, code); });
}

std::optional<std::int64_t> sales_cursor_read(db::DbState& db) { return db::changed_sales_rev(db, "sales"); }

std::optional<SalesChangeSet> changed_sale_ids_since(db::DbState& db, std::int64_t after) {
  struct Changed {
    std::optional<std::string> key;
    std::int64_t rev;
  };
  std::vector<Changed> rows;
  try {
    rows = db::read_only(db, [&](db::Connection& c) {
      return c.list(c.render("SELECT row_key, max(rev) FROM sync_changes WHERE table_name = 'sales' AND rev > {p1} "
                             "GROUP BY row_key UNION ALL SELECT NULL, COALESCE(max(rev), 0) FROM sync_changes"),
                    {after}, [](const db::Row& r) { return Changed{r.opt_text(0), r.i64(1)}; });
    });
  } catch (const Error&) {
    return std::nullopt;
  }
  std::int64_t head = 0;
  std::int64_t newest = after;
  std::vector<std::string> ids;
  for (const Changed& ch : rows) {
    if (!ch.key) {
      head = ch.rev;
      continue;
    }
    const auto key = kr::parse_json_or_discarded(*ch.key);
    if (!key.is_array() || key.empty() || !key.front().is_string()) return std::nullopt;
    ids.push_back(key.front().get<std::string>());
    newest = std::max(newest, ch.rev);
  }
  if (head < after || ids.size() > 400) return std::nullopt;
  SalesChangeSet out;
  out.rev = newest;
  db::read_only(db, [&](db::Connection& c) {
    for (const std::string& id : ids) {
      auto found = select_sales(c, "WHERE id = {p1}", {id});
      if (found.empty()) {
        out.removed.push_back(id);
      } else {
        out.changed.push_back(std::move(found.front()));
      }
    }
  });
  return out;
}

double resolve_sale_cost_post(db::DbState& db, const std::string& product_id, double quantity) {
  return db.transact([&](db::Connection& c) {
    // The product first, as every stock writer takes it, so two tills costing
    // the same product queue instead of both consuming the same batch.
    stock::lock_products_for_stock(c, {product_id});
    return stock::batches_consume_fifo(c, product_id, quantity);
  });
}

}  // namespace kr::sales
