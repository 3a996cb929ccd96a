#pragma once
// The core's own price of each line of a sale. A till prices its cart
// itself (tiers, price lists, promotions, bundles, packs, quantity offers,
// loose sales), but the core checks the result against what it holds: a
// line below every price the shop's own rules give its article passes only
// with a right that allows it, and a line that sells no article only as a
// free price. Ticket discounts are checked the same way.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/connection.h"
#include "db/sales/sale.h"

namespace kr::sales {

// What the caller may do to a price (the permission flags of the session).
struct PricingRights {
  bool free_price = false;  // canUsePrixLibre: any price, lines of no article
  bool discount = false;    // canApplyDiscount: within each article's cap
  bool gift = false;        // canApplyGift: a line at 0
};

// The article behind a line, read once per line inside the sale's
// transaction (it replaces the service-cost read the stock steps made).
struct LineArticle {
  std::string product_type;
  double cost = 0;
  double price = 0;
  double vat_rate = 0;
  bool allow_price_override = false;
  double max_discount_percent = 100;
  bool wholesale_enabled = false;
  double wholesale_price = 0;
  double wholesale_min_qty = 0;
  std::string pack_variants_json;
};

std::optional<LineArticle> line_article_read(db::Connection& c, const std::string& product_id);

// The article of each of `product_ids` (none for an unknown id), in their
// order. With `lock_for_stock`, the products are first locked as every
// stock-changing transaction locks them (db/stock/stock_locks.h); on
// PostgreSQL the locking statement reads the articles too. `then`, when
// given, runs as its own statement after that one, in the same round trip
// (stock::lock_products_for_stock_reading).
std::vector<std::optional<LineArticle>> line_articles_read(db::Connection& c,
                                                           const std::vector<std::string>& product_ids,
                                                           bool lock_for_stock,
                                                           const db::Connection::Step* then = nullptr);

// The articles of `product_ids` read without locking them (PostgreSQL only),
// for a sale worked out before its products are locked: `articles` as
// line_articles_read gives them, and for each product found, once, the text
// of ROW(id, line_article_columns()) as the server wrote it, for the check
// under the lock that nothing of it changed. `then` runs as its own statement
// after that one, in the same round trip.
struct ArticlesAhead {
  std::vector<std::optional<LineArticle>> articles;
  std::vector<std::string> texts;
};
ArticlesAhead line_articles_read_ahead(db::Connection& c, const std::vector<std::string>& product_ids,
                                       const db::Connection::Step& then);
std::string_view line_article_columns();

// Checks every line and the ticket discount of `sale` against the articles
// (`articles[i]` is the article of line i, or none). Refuses with a French
// text naming the line. Reads the customer's price lists, the shared rule
// set and the loose values only for a line priced below its article's own
// price, so a sale at the shelf price costs no extra statement.
void check_sale_prices(db::Connection& c, const Sale& sale, const std::vector<std::optional<LineArticle>>& articles,
                       const PricingRights& rights);

// The refusals.
std::string price_refused_text(const std::string& line_name);
std::string return_price_refused_text(const std::string& line_name);
std::string unknown_article_text(const std::string& id);

}  // namespace kr::sales
