#include "db/catalog/product_codes.h"

#include <fmt/format.h>

#include "db/error.h"
#include "db/util/utf8.h"

namespace kr::db {

namespace {

void add_row_codes(ProductCodeOwners& owners, const Row& r) {
  std::vector<std::string> codes;
  try {
    codes = string_list_from_json(r.text_view(2));
  } catch (const Error&) {
    // An unreadable list holds no code.
  }
  if (auto single = r.opt_text(3)) codes.push_back(std::move(*single));
  for (const auto& raw : codes) {
    const std::string_view code = trim_unicode_white_space(raw);
    if (code.empty()) continue;
    owners.try_emplace(std::string(code), CodeOwner{r.text(0), r.text(1)});
  }
}

// A code the JSON writer writes as it is, so that its stored text contains
// the code's own bytes.
bool written_verbatim(std::string_view code) {
  for (unsigned char c : code)
    if (c < 0x20 || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

void lock_product_codes(Connection& c) {
  if (c.is_postgres()) c.execute("SELECT pg_advisory_xact_lock(hashtext('kr:product-codes'))");
}

ProductCodeOwners load_product_barcodes(Connection& c) {
  ProductCodeOwners owners;
  c.each("SELECT id, name, barcodes, barcode FROM products", {}, [&](const Row& r) { add_row_codes(owners, r); });
  return owners;
}

ProductCodeOwners load_owners_of_codes(Connection& c, const Product& p) {
  const std::vector<std::string> mine = product_codes_of(p);
  ProductCodeOwners owners;
  if (mine.empty()) return owners;
  for (const auto& code : mine)
    if (!written_verbatim(code)) return load_product_barcodes(c);
  // Only rows whose stored texts contain one of the codes can hold it; they
  // are then read exactly as the full scan reads them.
  const std::string sql = c.render(
      "SELECT id, name, barcodes, barcode FROM products WHERE id <> {p2} AND (" +
      std::string(c.is_sqlite() ? "instr(barcodes, {p1}) > 0 OR instr(barcode, {p1}) > 0)"
                                : "strpos(barcodes, {p1}) > 0 OR strpos(barcode, {p1}) > 0)"));
  for (const auto& code : mine) {
    c.each(sql, {code, p.id}, [&](const Row& r) {
      ProductCodeOwners row;
      add_row_codes(row, r);
      for (auto& [k, owner] : row)
        if (k == code) owners.try_emplace(k, owner);
    });
  }
  return owners;
}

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
  std::erase_if(owners, [&](const auto& kv) { return kv.second.id == p.id; });
  const std::vector<std::string> codes = product_codes_of(p);
  for (const auto& code : codes) {
    auto it = owners.find(code);
    if (it != owners.end())
      fail(fmt::format("Code-barres « {} » déjà utilisé par « {} ». Retirez-le d'abord de ce produit.", code,
                       it->second.name));
  }
  for (const auto& code : codes) owners.emplace(code, CodeOwner{p.id, p.name});
}

}  // namespace kr::db
