#pragma once
// Who holds which barcode. Every writer of product rows refuses a code that
// another product already holds, with the same message; a batch writer keeps
// one owner map across its rows so that its products are checked against
// each other too.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/catalog/product_record.h"
#include "db/frame/connection.h"

namespace kr::db {

struct CodeOwner {
  std::string id;
  std::string name;
};

// Trimmed code -> its first owner, with the codes each owner holds here, so
// that a product's own codes leave the map without a pass over all of it (an
// import of a large catalogue asks that once per row).
class ProductCodeOwners {
 public:
  // Enters `code` under `owner` unless the code already has one.
  void add(std::string code, const CodeOwner& owner);
  const CodeOwner* find(const std::string& code) const;
  // Takes out every code that `id` owns here.
  void drop_owner(const std::string& id);
  // How many codes have an owner here.
  std::size_t size() const { return by_code_.size(); }

 private:
  std::unordered_map<std::string, CodeOwner> by_code_;
  std::unordered_map<std::string, std::vector<std::string>> codes_of_;
};

// Creates (when missing) the table product_codes of trimmed codes, its
// indexes and the triggers that keep it in step with products, and fills it
// from the stored products only when the table was missing or the index is
// marked stale. Part of the schema step of every opening, after the added
// columns.
void install_product_code_index(Connection& c);

// Serialises the writers of product codes on PostgreSQL (transaction-scoped
// advisory lock, taken right after BEGIN and before any owner is read, so
// that read committed sees a rival's codes once it commits). Nothing on
// SQLite, where the handle's lock already serialises writers.
void lock_product_codes(Connection& c);

// The same key for the writers that change the family or brand and aisle
// products carry (merges, renames, moves): a product save reads its family
// and references under it, so such a write lands wholly before or after the
// save, never between its read and its commit.
inline void lock_catalogue_links(Connection& c) { lock_product_codes(c); }

// On PostgreSQL, locks the products matching `where` (a condition on the
// products table with the given parameters) in ascending id, the order every
// stock writer takes them in. An update of many products locks its rows in
// the table's order instead: a sale holding one of them while waiting on
// another would deadlock with it. Nothing on SQLite.
void lock_products_where(Connection& c, std::string_view where, std::initializer_list<Value> params);

// Every stored product's codes (its `barcodes` list, an unreadable list
// counting as empty, and its `barcode` column), trimmed, blanks skipped.
ProductCodeOwners load_product_barcodes(Connection& c);

// The other products' owners of just the codes of `p` (and of no other
// code), from the index of trimmed codes that triggers keep in step with
// products (product_codes); of several owners the smallest id is named.
ProductCodeOwners load_owners_of_codes(Connection& c, const Product& p);

// The product's codes (barcodes, barcode, metadata codes), trimmed, blanks
// and repeats dropped, in that order.
std::vector<std::string> product_codes_of(const Product& p);

// Refuses a code of `p` held by another product ("Code-barres « {code} »
// déjà utilisé par « {owner} ». Retirez-le d'abord de ce produit."); then
// enters the product's codes in the map under its own name.
void dedupe_product_barcodes(ProductCodeOwners& owners, const Product& p);

// Rebuilds the index entries of one product from its stored row (none when
// the row is gone), for writers that set the index's triggers aside (SQLite).
void rederive_product_codes_sqlite(Connection& c, std::string_view product_id);

}  // namespace kr::db
