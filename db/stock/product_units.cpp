/*
 * Registers, searches, lists and deletes serial-numbered units. Serials from the caller pass
 * through normalize_serial before they meet the table, so equality in SQL is enough to match them.
 * Registration checks its input first and then does its lookups and inserts in one transaction;
 * the other operations are a single statement each. Refusals leave through fail, which does not
 * return.
 */
#include "db/stock/product_units.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::stock {
namespace {

// Puts a backslash before the LIKE wildcards and before the backslash itself, so "A_1%" becomes
// "A\_1\%"; the query has to name the same character in its ESCAPE clause.
std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
    out += ch;
  }
  return out;
}

// Counts code points, not bytes: "É12" is 3 although it takes 4 bytes, and so stays below the
// threshold for substring search.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8(text, i).length) ++n;
  return n;
}

}  // namespace

std::vector<ProductUnit> register_product_units(db::DbState& db, const std::string& product_id,
                                                const std::vector<std::string>& serials,
                                                const std::optional<std::string>& purchase_id) {
  require_id(product_id);
  if (purchase_id) require_id(*purchase_id);
  std::vector<std::string> kept;
  for (const auto& s : serials) {
    require_name(s);
    std::string n = normalize_serial(s);
    if (n.empty()) continue;
    // The comparison is on normalised text, so "ab 1" and "AB1" in one call count as the same
    // number.
    if (std::find(kept.begin(), kept.end(), n) != kept.end()) fail("Numéro saisi deux fois : " + n);
    kept.push_back(std::move(n));
  }
  if (kept.empty()) fail("Aucun numéro de série à enregistrer");
  // Taken once, so all units of one call share the same receipt time.
  const std::string received_at = now_timestamp_text();

  return db.transact(db::TxMode::Deferred, [&](db::Connection& c) {
    struct Product {
      std::string name, type;
    };
    // The name read here is stored in each unit row, which lets units be listed without a join to
    // products.
    auto p = c.optional(c.pick("SELECT name, product_type FROM products WHERE id=?1",
                               "SELECT name, product_type FROM products WHERE id=$1"),
                        {product_id}, [](const db::Row& r) { return Product{r.text(0), r.text(1)}; });
    if (!p) fail("Product does not exist");
    if (p->type == "service") fail("Un service n'a pas de numéro de série");
    std::vector<std::string> existing;
    // All serials are checked before the first insert, so the refusal can name every one already
    // recorded and not just the first.
    for (const auto& s : kept) {
      if (c.exists(c.pick("SELECT 1 FROM product_units WHERE product_id=?1 AND serial=?2",
                          "SELECT 1 FROM product_units WHERE product_id=$1 AND serial=$2"),
                   {product_id, s}))
        existing.push_back(s);
    }
    if (!existing.empty()) fail("Déjà enregistré : " + fmt::format("{}", fmt::join(existing, ", ")));
    std::vector<ProductUnit> out;
    out.reserve(kept.size());
    for (const auto& s : kept) {
      c.execute(c.pick("INSERT INTO product_units (product_id, product_name, serial, status, received_at, purchase_id) "
                       "VALUES (?1, ?2, ?3, 'in_stock', ?4, ?5)",
                       "INSERT INTO product_units (product_id, product_name, serial, status, received_at, purchase_id) "
                       "VALUES ($1, $2, $3, 'in_stock', $4, $5)"),
                {product_id, p->name, s, received_at, purchase_id});
      // The record is built from the inserted values instead of being read back. The four empty
      // fields are the sale and warranty columns that the INSERT leaves out, so the two must
      // change together.
      out.push_back(ProductUnit{product_id, p->name, s, "in_stock", received_at, purchase_id, {}, {}, {}, {}});
    }
    return out;
  });
}

std::vector<ProductUnit> search_product_units(db::DbState& db, const std::string& query) {
  const std::string q = normalize_serial(query);
  if (q.empty()) return {};
  const std::string escaped = escape_like(q);
  // Without percent signs LIKE has to match the whole serial: "AB1" finds just AB1, while "AB12"
  // becomes "%AB12%" and also finds XAB129.
  const std::string pattern = scalar_count(q) >= 4 ? "%" + escaped + "%" : escaped;
  // The doubled braces come out of fmt as {p1} and {p2}, left for c.render to fill in for the
  // dialect. The second parameter is the unescaped query, because = compares literally and an
  // escaped "A\_1" would never equal the serial A_1.
  const std::string sql = fmt::format(
      "SELECT {} FROM product_units WHERE serial LIKE {{p1}} ESCAPE '\\' "
      "ORDER BY CASE WHEN serial = {{p2}} THEN 0 ELSE 1 END, serial LIMIT 20",
      kProductUnitColumns);
  return db.run([&](db::Connection& c) { return c.list(c.render(sql), {pattern, q}, product_unit_from_row); });
}

std::vector<ProductUnit> load_product_units(db::DbState& db, const std::optional<std::string>& product_id) {
  // Sold units are dated by their sale and units without a sale date by their receipt.
  const std::string order =
      " ORDER BY CASE status WHEN 'in_stock' THEN 0 ELSE 1 END, COALESCE(sold_at, received_at) DESC, serial";
  // A NULL parameter makes the first condition true and so switches the product filter off. The
  // parameter is used twice but bound once.
  const std::string lite = fmt::format("SELECT {} FROM product_units WHERE (?1 IS NULL OR product_id = ?1){}",
                                       kProductUnitColumns, order);
  // The cast gives the parameter a type, which IS NULL alone does not.
  const std::string pg = fmt::format("SELECT {} FROM product_units WHERE ($1::text IS NULL OR product_id = $1){}",
                                     kProductUnitColumns, order);
  return db.run([&](db::Connection& c) { return c.list(c.pick(lite, pg), {product_id}, product_unit_from_row); });
}

void remove_product_unit_row(db::DbState& db, const std::string& product_id, const std::string& serial) {
  require_id(product_id);
  require_name(serial);
  const std::string s = normalize_serial(serial);
  // The status test sits in the DELETE itself, so no sale can come between checking and deleting.
  // The row count tells whether a unit was removed.
  const std::int64_t n = db.run([&](db::Connection& c) {
    return c.execute(c.pick("DELETE FROM product_units WHERE product_id=?1 AND serial=?2 AND status='in_stock'",
                            "DELETE FROM product_units WHERE product_id=$1 AND serial=$2 AND status='in_stock'"),
                     {product_id, s});
  });
  if (n == 0) fail("Ce numéro est vendu ou inconnu : il ne peut pas être retiré");
}

}  // namespace kr::stock
