#pragma once
// Saving one product: the draft normalised and checked, attached to its
// family, brand and aisle, its codes checked against every other product,
// the row inserted or updated by id, a cost or price change journaled, all in
// one transaction; then its two domain events.
#include <functional>
#include <optional>
#include <string>

#include "db/catalog/product_record.h"
#include "db/frame/connection.h"
#include "db/frame/db_state.h"

namespace kr::db {

struct ProductActor {
  std::string id;    // empty: no actor for the domain events
  std::string name;
};

// Returns the product as it now stands (family, category, brand and shelf as
// resolved; `stock` as stored for an existing row, the draft's for a new
// one). Refusals: the draft checks, "Code-barres « … » déjà utilisé par « … ».
// Retirez-le d'abord de ce produit.", "Type d’article invalide", "Un service
// ne peut pas avoir de stock", "Scale tare must be a finite, non-negative
// weight in kilograms", "Nombre invalide pour « {key} »", the bounds of
// check_product_figures (and a new article's stock bounded as a quantity),
// "Failed to lock db" and the database's texts; after any of them nothing of
// the save remains.
// A failure to record a domain event after the commit is only logged.
// A shop pricing at the average of its batches lists each article at that
// average: a whole article read from that list and saved for another reason
// carries the average back. There the article keeps its own price when the
// draft's price is the one the listing shows it at now or `listed_price`
// (what the caller's copy showed, when it says so); any other price is the
// article's new one.
Product save_product(DbState& db, Product draft, const ProductActor& actor,
                     std::optional<double> listed_price = std::nullopt);
// The same for an edit that names only some fields: `merge` lays them over
// the article as stored, read inside the save's transaction once its locks
// are held, so that what another till changed meanwhile (a purchase's new
// cost and price) is not written back over it. Nothing when there is no
// such article.
std::optional<Product> save_product_merged(DbState& db, const std::string& id,
                                           const std::function<Product(Product)>& merge, const ProductActor& actor);

// The save above on the caller's transaction, for a writer that decides
// under the same locks whether there is anything to save: takes the save's
// locks, checks and writes the draft. The caller records the domain events
// with record_product_saved once its transaction has committed.
void save_product_in(Connection& c, Product& draft, const ProductActor& actor);
void record_product_saved(DbState& db, const Product& p, const ProductActor& actor);

// Prices bounded as amounts, the minimum stock, wholesale quantity and pack
// size as quantities, the VAT rate between 0 and 100 ("Taux de TVA invalide :
// entre 0 et 100").
void check_product_figures(const Product& p);
// Every text the article carries to the tills and phones (its codes, its
// packs' names and codes, its labels and note; not its picture) at most 500
// characters, as its name ("Texte trop long : 500 caractères au plus").
void check_product_texts(const Product& p);
// A cost below 0 valued the units sold without a layer at it: a sale then
// took a negative cost of goods and raised the stock account. Refused when
// it is new ("Le prix d'achat ne peut pas être négatif"); one stored before
// this rule is kept, so the article can still be renamed or restored.
struct StoredPricing;
void refuse_new_negative_cost(const Product& p, const std::optional<StoredPricing>& before);
// "stock" passes; "service" only with stock and minStock both 0.
void check_product_type(const Product& p);
// Inside the writer's transaction: an article that holds stock cannot be
// made a service ("Un service ne peut pas avoir de stock"), since nothing
// moves a service's stock or layers again. Correct its stock to 0 first.
void refuse_stocked_article_as_service(Connection& c, const Product& p);

// Writes a normalised, resolved product on the caller's transaction: the
// checks above first, then the row (an existing row keeps its stored stock),
// its brand and aisle links, its scale fields, its packs and tags when given.
// `as_stored`: the shop's article as its PC holds it (a phone's copy), whose
// figures and texts may predate their bounds; they are not refused.
void write_product_row(Connection& c, const Product& p, bool as_stored = false);

// The stored (name, cost, price) of a product id.
struct StoredPricing {
  std::string name;
  double cost = 0;
  double price = 0;
  double stock = 0;
};
std::optional<StoredPricing> load_product_pricing(Connection& c, const std::string& id);

// Sets familyId and category from the product's family link or category.
void load_product_family(Connection& c, Product& p);
// Sets brand and shelf to the names of their references (found or created);
// a blank brand becomes "", a blank shelf absent.
void resolve_catalog_references(Connection& c, Product& p);

}  // namespace kr::db
