/*
 * Decides which product holds which barcode, in a stored table and in an in-memory map. The table
 * product_codes is filled by triggers on products, created by install_product_code_index at
 * opening. A writer loads owners into a ProductCodeOwners, either from the whole products table or
 * through the index for one product's codes, then passes each product to dedupe_product_barcodes,
 * which refuses a taken code or enters the product's own. On PostgreSQL the advisory lock has to
 * come before that load, inside the same transaction, or two writers could both find a code free.
 */
#include "db/catalog/product_codes.h"

#include <fmt/format.h>

#include "db/error.h"
#include "db/migrations/migration_registry.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::db {

namespace {

// The index of trimmed codes (not unique: codes shared by stored products stay
// legal), kept in step with products by triggers so that every writer of
// product rows, raw statements included, keeps it right.
constexpr const char* kSqliteCodeIndex = R"sql(
CREATE TABLE IF NOT EXISTS product_codes (
  code TEXT NOT NULL,
  product_id TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_product_codes_code ON product_codes(code);
CREATE INDEX IF NOT EXISTS idx_product_codes_product ON product_codes(product_id);
CREATE TRIGGER IF NOT EXISTS kr_product_codes_insert AFTER INSERT ON products BEGIN
  INSERT INTO product_codes (code, product_id) SELECT c, NEW.id FROM (SELECT trim(j.value, ' ' || char(9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) AS c FROM json_each(CASE WHEN json_valid(NEW.barcodes) AND json_type(NEW.barcodes) = 'array' THEN NEW.barcodes ELSE '[]' END) j WHERE j.type = 'text' UNION SELECT trim(NEW.barcode, ' ' || char(9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288))) WHERE c IS NOT NULL AND c <> '';
END;
CREATE TRIGGER IF NOT EXISTS kr_product_codes_update AFTER UPDATE OF id, barcodes, barcode ON products BEGIN
  DELETE FROM product_codes WHERE product_id = OLD.id;
  INSERT INTO product_codes (code, product_id) SELECT c, NEW.id FROM (SELECT trim(j.value, ' ' || char(9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) AS c FROM json_each(CASE WHEN json_valid(NEW.barcodes) AND json_type(NEW.barcodes) = 'array' THEN NEW.barcodes ELSE '[]' END) j WHERE j.type = 'text' UNION SELECT trim(NEW.barcode, ' ' || char(9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288))) WHERE c IS NOT NULL AND c <> '';
END;
CREATE TRIGGER IF NOT EXISTS kr_product_codes_delete AFTER DELETE ON products BEGIN
  DELETE FROM product_codes WHERE product_id = OLD.id;
END;
)sql";

// The inner block turns a list that does not parse into NULL and then into an empty array, so bad
// text in barcodes yields no list codes instead of failing the product's write. On an update the
// rows of OLD.id go first, which also clears the entries of a product whose id changes. The
// trigger runs after the row is written, so its NULL result is ignored.
constexpr const char* kPostgresCodeIndex = R"sql(
CREATE TABLE IF NOT EXISTS product_codes (
  code TEXT NOT NULL,
  product_id TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_product_codes_code ON product_codes(code);
CREATE INDEX IF NOT EXISTS idx_product_codes_product ON product_codes(product_id);
CREATE OR REPLACE FUNCTION kr_product_codes_of(list_text TEXT, single TEXT) RETURNS SETOF TEXT AS $$
DECLARE
  list jsonb;
BEGIN
  BEGIN
    list := list_text::jsonb;
  EXCEPTION WHEN others THEN
    list := NULL;
  END;
  IF list IS NULL OR jsonb_typeof(list) <> 'array' THEN
    list := '[]'::jsonb;
  END IF;
  RETURN QUERY SELECT DISTINCT s.c FROM (
    SELECT btrim(e #>> '{}', E' \t\n\u000B\f\r\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000') AS c FROM jsonb_array_elements(list) e WHERE jsonb_typeof(e) = 'string'
    UNION ALL SELECT btrim(single, E' \t\n\u000B\f\r\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000')) s
  WHERE s.c IS NOT NULL AND s.c <> '';
END;
$$ LANGUAGE plpgsql;
CREATE OR REPLACE FUNCTION kr_product_codes_sync() RETURNS trigger AS $$
BEGIN
  IF TG_OP IN ('UPDATE', 'DELETE') THEN
    DELETE FROM product_codes WHERE product_id = OLD.id;
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    INSERT INTO product_codes (code, product_id) SELECT c, NEW.id FROM kr_product_codes_of(NEW.barcodes, NEW.barcode) c;
  END IF;
  RETURN NULL;
END;
$$ LANGUAGE plpgsql;
CREATE OR REPLACE TRIGGER kr_product_codes AFTER INSERT OR DELETE OR UPDATE OF id, barcodes, barcode ON products
  FOR EACH ROW EXECUTE FUNCTION kr_product_codes_sync();
)sql";

// The whole index from the stored products, for a table just made or marked
// stale.
constexpr const char* kSqliteCodeFill = R"sql(
INSERT INTO product_codes (code, product_id) SELECT c, id FROM (SELECT p.id AS id, trim(j.value, ' ' || char(9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) AS c FROM products p, json_each(CASE WHEN json_valid(p.barcodes) AND json_type(p.barcodes) = 'array' THEN p.barcodes ELSE '[]' END) j WHERE j.type = 'text' UNION SELECT id, trim(barcode, ' ' || char(9, 10, 11, 12, 13, 133, 160, 5760, 8192, 8193, 8194, 8195, 8196, 8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288)) FROM products) WHERE c IS NOT NULL AND c <> ''
)sql";
// Uses kr_product_codes_of, so it can run only after kPostgresCodeIndex has created that function.
// DISTINCT there gives one row per product and code: the list [" 12 ", "12"] with barcode "12"
// yields a single "12".
constexpr const char* kPostgresCodeFill = R"sql(
INSERT INTO product_codes (code, product_id) SELECT c, p.id FROM products p, kr_product_codes_of(p.barcodes, p.barcode) c
)sql";

// Reads the columns by position: id, name, barcodes, barcode, as load_product_barcodes selects
// them.
void add_row_codes(ProductCodeOwners& owners, const Row& r) {
  std::vector<std::string> codes;
  try {
    codes = string_list_from_json(r.text_view(2));
  } catch (const Error&) {
    // An unreadable list holds no code.
  }
  // Added outside the try, so a product whose list cannot be read still holds its single code.
  if (auto single = r.opt_text(3)) codes.push_back(std::move(*single));
  for (const auto& raw : codes) {
    const std::string_view code = trim_unicode_white_space(raw);
    if (code.empty()) continue;
    owners.add(std::string(code), CodeOwner{r.text(0), r.text(1)});
  }
}

}  // namespace

// codes_of_ gets the code only when by_code_ took it, so the two maps agree: a code listed under
// an id is owned by that id. The key is read back from the map because the argument has been moved
// into it by then.
void ProductCodeOwners::add(std::string code, const CodeOwner& owner) {
  const auto [it, added] = by_code_.try_emplace(std::move(code), owner);
  if (added) codes_of_[owner.id].push_back(it->first);
}

// The pointer aims into the map: it outlives later additions, but not the removal of that code by
// drop_owner.
const CodeOwner* ProductCodeOwners::find(const std::string& code) const {
  const auto it = by_code_.find(code);
  return it == by_code_.end() ? nullptr : &it->second;
}

// Erasing by code alone is enough, since add lists a code only under the owner that got it. A code
// the product shares with an earlier owner therefore stays with that owner.
void ProductCodeOwners::drop_owner(const std::string& id) {
  const auto held = codes_of_.find(id);
  if (held == codes_of_.end()) return;
  for (const auto& code : held->second) by_code_.erase(code);
  codes_of_.erase(held);
}

// Runs at each opening, so its statements have to bear repetition. Both columns must exist,
// because the triggers and the fill read both.
void install_product_code_index(Connection& c) {
  // A products table of some older form without its code columns holds no
  // code to index.
  const bool has_codes = c.exists(c.is_sqlite()
                                      ? "SELECT 1 FROM pragma_table_info('products') WHERE name = 'barcodes' "
                                        "AND EXISTS (SELECT 1 FROM pragma_table_info('products') WHERE name = 'barcode')"
                                      : "SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                        "AND table_name = 'products' AND column_name IN ('barcodes', 'barcode') "
                                        "HAVING COUNT(*) = 2");
  if (!has_codes) return;
  // Asked before the batch below, which creates the table and would make the answer true in every
  // case.
  const bool existed = c.exists(c.is_sqlite() ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'product_codes'"
                                              : "SELECT 1 FROM information_schema.tables WHERE table_schema = "
                                                "current_schema() AND table_name = 'product_codes'");
  c.batch(c.is_sqlite() ? kSqliteCodeIndex : kPostgresCodeIndex);
  // Once built, the triggers keep the index in step with every write, so an
  // opening rebuilds it only when the table was missing or its record in
  // the one-time steps is gone (the mark of a stale index): a full scan of
  // the catalogue at every start would grow with the shop.
  if (existed && migration_recorded(c, kProductCodesIndexBuilt)) return;
  // A stale index is emptied first: product_codes has no unique key, so filling over old rows
  // would double them.
  if (existed) c.execute("DELETE FROM product_codes");
  c.batch(c.is_sqlite() ? kSqliteCodeFill : kPostgresCodeFill);
  // Recorded last, so a fill that fails leaves no record and the next opening builds the index
  // again.
  record_migration(c, kProductCodesIndexBuilt, now_timestamp_text());
}

// The lock ends with the transaction. Taken outside one, it would be released as soon as its own
// statement finished and would hold back no other writer.
void lock_product_codes(Connection& c) {
  if (c.is_postgres()) c.execute("SELECT pg_advisory_xact_lock(hashtext('kr:product-codes'))");
}

// `where` becomes part of the SQL text, with its values passed as {p1}-style parameters. The rows
// are read only for their locks, hence the empty callback.
void lock_products_where(Connection& c, std::string_view where, std::initializer_list<Value> params) {
  if (!c.is_postgres()) return;
  c.each(c.render("SELECT id FROM products WHERE " + std::string(where) + " ORDER BY id FOR UPDATE"), params,
         [](const Row&) {});
}

// The query sets no order, so for a code shared by several stored products the owner kept is the
// one whose row comes first.
ProductCodeOwners load_product_barcodes(Connection& c) {
  ProductCodeOwners owners;
  c.each("SELECT id, name, barcodes, barcode FROM products", {}, [&](const Row& r) { add_row_codes(owners, r); });
  return owners;
}

// Costs one indexed lookup per code instead of a scan of the catalogue. The product's own rows are
// left out: saving p2 with a code held by both p2 and p5 names p5. The join supplies the owner's
// name for the refusal message.
ProductCodeOwners load_owners_of_codes(Connection& c, const Product& p) {
  ProductCodeOwners owners;
  const std::string sql = c.render(
      "SELECT p.id, p.name FROM product_codes pc JOIN products p ON p.id = pc.product_id WHERE pc.code = {p1} AND "
      "pc.product_id <> {p2} ORDER BY p.id LIMIT 1");
  for (const auto& code : product_codes_of(p)) {
    if (auto owner = c.optional(sql, {code, p.id}, [](const Row& r) { return CodeOwner{r.text(0), r.text(1)}; }))
      owners.add(code, *owner);
  }
  return owners;
}

// A plain scan of the result drops repeats while keeping the order. Barcodes " 12 " and "34",
// barcode "12" and a metadata code "56" give 12, 34, 56.
std::vector<std::string> product_codes_of(const Product& p) {
  std::vector<std::string> out;
  auto take = [&](std::string_view raw) {
    const std::string_view code = trim_unicode_white_space(raw);
    if (code.empty()) return;
    for (const auto& c : out)
      if (c == code) return;
    out.emplace_back(code);
  };
  for (const auto& c : p.barcodes) take(c);
  if (p.barcode) take(*p.barcode);
  for (const auto& e : p.barcode_metadata) take(e.code);
  return out;
}

void dedupe_product_barcodes(ProductCodeOwners& owners, const Product& p) {
  // The product's earlier codes leave the map first, otherwise saving it again with the same codes
  // would be refused as its own rival.
  owners.drop_owner(p.id);
  const std::vector<std::string> codes = product_codes_of(p);
  // All codes are checked before the first is entered, so a refused product adds none of its codes
  // to the map.
  for (const auto& code : codes) {
    if (const CodeOwner* owner = owners.find(code))
      fail(fmt::format("Code-barres « {} » déjà utilisé par « {} ». Retirez-le d'abord de ce produit.", code,
                       owner->name));
  }
  const CodeOwner self{p.id, p.name};
  for (const auto& code : codes) owners.add(code, self);
}

// The delete and the insert belong together: between them the product has no entries. When the
// product row is gone the insert selects nothing and only the delete takes effect.
void rederive_product_codes_sqlite(Connection& c, std::string_view product_id) {
  c.execute("DELETE FROM product_codes WHERE product_id = ?1", {product_id});
  // The fill of the whole index, narrowed to the one product in both of its
  // arms, so that each reads the product by its key.
  static const std::string fill = [] {
    // Built once, on first use, from the fill text itself, so the trimming rules stay the same in
    // both. A marker that is not found fails here, because a fill left wide would insert the codes
    // of other products again. The closing bracket in the second marker keeps it from matching
    // "FROM products p" in the first arm.
    std::string text = kSqliteCodeFill;
    auto narrow = [&text](std::string_view at, std::string_view with) {
      const auto pos = text.find(at);
      if (pos == std::string::npos) fail("product code index: fill text changed");
      text.replace(pos, at.size(), with);
    };
    narrow("WHERE j.type = 'text'", "WHERE j.type = 'text' AND p.id = ?1");
    narrow("FROM products)", "FROM products WHERE id = ?1)");
    return text;
  }();
  c.execute(fill, {product_id});
}

}  // namespace kr::db
