/*
 * Turns a recipe into stock movements and a permanent document, and reads those documents back. A
 * posting is checked and given its id and time before the transaction opens; inside, post_in reads
 * the active version, scales its components to the requested quantity, moves the stock, draws the
 * number and writes the rows. post_build and post_break settle the costs that insert_document
 * stores, so they run before it. One AssemblyDocument passes by reference through these steps, and
 * later steps rely on the fields set by earlier ones. The event is recorded once the transaction
 * is over, and not for a repeated request.
 */
#include "db/stock/assembly_post.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "db/events/record_after_commit.h"
#include "db/requests/write_requests.h"
#include "db/stock/fifo_consume.h"
#include "db/stock/stock_in.h"
#include "db/stock/stock_locks.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/ids.h"

namespace kr::stock {
namespace {

// Slack for quantities held as doubles: a shortage is refused only beyond this margin, and the
// cost divisions below skip amounts at or under it.
constexpr double kTolerance = 0.0001;

// output_quantity is what one run of the recipe yields. It divides the requested quantity in
// post_in and is not the requested quantity itself.
struct RecipeHead {
  std::string output_product_id;
  std::string output_product_name;
  std::int64_t version;
  double output_quantity;
};

// quantity and waste_percent are per run of the recipe, before scaling; stock and cost are the
// product's figures at the time of the read.
struct Component {
  std::string id;
  std::string name;
  double quantity;
  double waste_percent;
  double stock;
  double cost;
};

// The two costs are not checked against each other here, so the caller passes a matching pair:
// total_cost for the whole layer, unit_cost for one unit of it.
StockBatchInput batch_input(double quantity, double unit_cost, const char* mode, double total_cost,
                            const std::string& created_at) {
  StockBatchInput in;
  in.quantity = quantity;
  in.unit_cost = unit_cost;
  in.buying_mode = mode;
  in.total_cost = total_cost;
  in.amount_paid = 0;
  in.created_at = created_at;
  return in;
}

std::string next_assembly_number(db::Connection& c, const std::string& prefix, const std::string& year) {
  const std::string head = prefix + "-" + year + "-";
  // Counts the documents already stored under the same prefix and year, so the new document must
  // not be inserted yet. With 11 stored builds the count gives 12 and the number ends in 000012.
  // Two postings counting at once would get the same number, which the advisory lock in post_in
  // prevents on PostgreSQL.
  const std::int64_t n = c.one(c.pick("SELECT COUNT(*) + 1 FROM assembly_documents WHERE document_number LIKE ?1",
                                      "SELECT COUNT(*) + 1 FROM assembly_documents WHERE document_number LIKE $1"),
                               {head + "%"}, [](const db::Row& r) { return r.i64(0); });
  return fmt::format("{}{:06}", head, n);
}

}  // namespace

// costs is read with the index of lines, so it needs at least as many entries in the same order.
// Example with x = 80: 2 units at cost 30 weigh 60 and 4 units at cost 10 weigh 40, so the unit
// costs become 80 × 60 / 100 / 2 = 24 and 80 × 40 / 100 / 4 = 8, and 2 × 24 + 4 × 8 gives back 80.
void spread_break_cost(std::vector<AssemblyDocumentLine>& lines, const std::vector<double>& costs, double x) {
  double weights = 0;
  double quantities = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A negative product cost counts as 0, so it cannot take a negative share or shrink the sum
    // that divides the others.
    weights += std::max(costs[i], 0.0) * lines[i].quantity;
    quantities += lines[i].quantity;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto& l = lines[i];
    if (l.quantity <= kTolerance) l.unit_cost = 0;
    else if (weights > kTolerance) l.unit_cost = x * (std::max(costs[i], 0.0) * l.quantity) / weights / l.quantity;
    else if (quantities > kTolerance) l.unit_cost = x * l.quantity / quantities / l.quantity;
    else l.unit_cost = 0;
  }
}

namespace {

// The inner joins return a row only when the recipe is not archived and its active version and
// output product both exist; otherwise the posting stops with the same refusal as for an unknown
// id.
RecipeHead read_recipe_head(db::Connection& c, const std::string& recipe_id) {
  auto head = c.optional(
      c.pick("SELECT r.output_product_id, p.name, r.active_version, v.output_quantity FROM assembly_recipes r "
             "JOIN products p ON p.id = r.output_product_id JOIN assembly_recipe_versions v "
             "ON v.recipe_id = r.id AND v.version = r.active_version WHERE r.id = ?1 AND r.archived_at IS NULL",
             "SELECT r.output_product_id, p.name, r.active_version, v.output_quantity FROM assembly_recipes r "
             "JOIN products p ON p.id = r.output_product_id JOIN assembly_recipe_versions v "
             "ON v.recipe_id = r.id AND v.version = r.active_version WHERE r.id = $1 AND r.archived_at IS NULL"),
      {recipe_id}, [](const db::Row& r) { return RecipeHead{r.text(0), r.text(1), r.i64(2), r.real(3)}; });
  if (!head) fail("Recette introuvable");
  return *head;
}

// The line_no order carries through to the document's lines and to the costs list that runs
// parallel to them.
std::vector<Component> read_components(db::Connection& c, const std::string& recipe_id, std::int64_t version) {
  return c.list(c.pick("SELECT i.component_product_id, p.name, i.quantity, i.waste_percent, p.stock, p.cost "
                       "FROM assembly_recipe_items i JOIN products p ON p.id = i.component_product_id "
                       "WHERE i.recipe_id = ?1 AND i.version = ?2 ORDER BY i.line_no",
                       "SELECT i.component_product_id, p.name, i.quantity, i.waste_percent, p.stock, p.cost "
                       "FROM assembly_recipe_items i JOIN products p ON p.id = i.component_product_id "
                       "WHERE i.recipe_id = $1 AND i.version = $2 ORDER BY i.line_no"),
                {recipe_id, version}, [](const db::Row& r) {
                  return Component{r.text(0), r.text(1), r.real(2), r.real(3), r.real(4), r.real(5)};
                });
}

// On PostgreSQL: the output and every component, in id order, before any
// stock is read.
void lock_recipe_products(db::Connection& c, const AssemblyDocument& doc) {
  // doc must already hold the recipe version and the output product, because the ids to lock are
  // taken from them.
  if (!c.is_postgres()) return;
  std::vector<std::string> ids = c.list(
      "SELECT component_product_id FROM assembly_recipe_items WHERE recipe_id = $1 AND version = $2",
      {doc.recipe_id, doc.recipe_version}, [](const db::Row& r) { return r.text(0); });
  ids.push_back(doc.output_product_id);
  lock_products_for_stock(c, std::move(ids));
}

// Consumes each component with its waste and takes the cost from the layers actually drawn, not
// from the product's current cost. If the components cost 12 and 8 and the output is 4 units,
// total_cost is 20 and the output layer enters at 5 a unit.
void post_build(db::Connection& c, AssemblyDocument& doc) {
  for (auto& l : doc.lines) {
    const double c_cost = batches_consume_fifo(c, l.product_id, l.quantity + l.waste_quantity);
    // Spread over the waste as well, so unit_cost times quantity plus waste gives back the
    // consumed cost. A negligible draw gets 0 instead of a division by almost nothing.
    l.unit_cost = l.stock_delta < -kTolerance ? c_cost / (l.quantity + l.waste_quantity) : 0;
    doc.total_cost += c_cost;
  }
  const double unit_cost = doc.output_quantity > kTolerance ? doc.total_cost / doc.output_quantity : 0;
  receive_stock_batch(c, doc.output_product_id,
                      batch_input(doc.output_quantity, unit_cost, "assembly_build", doc.total_cost, doc.created_at));
}

// The output has to be consumed first: the cost of its layers is the amount that spread_break_cost
// shares out, and the components then enter stock at those shares.
void post_break(db::Connection& c, AssemblyDocument& doc, const std::vector<double>& costs) {
  const double stock = c.one(c.pick("SELECT stock FROM products WHERE id = ?1", "SELECT stock FROM products WHERE id = $1"),
                             {doc.output_product_id}, [](const db::Row& r) { return r.real(0); });
  // Checked before anything is consumed, with the available quantity in the message. The stock was
  // read under the product lock on PostgreSQL, so another posting cannot lower it in between.
  if (doc.output_quantity > stock + kTolerance)
    fail(fmt::format("Seulement {:.3f} unités finies sont disponibles", stock));
  doc.total_cost = batches_consume_fifo(c, doc.output_product_id, doc.output_quantity);
  spread_break_cost(doc.lines, costs, doc.total_cost);
  for (const auto& l : doc.lines)
    receive_stock_batch(c, l.product_id,
                        batch_input(l.quantity, l.unit_cost, "assembly_break", l.quantity * l.unit_cost, doc.created_at));
}

// Stores product names and costs as they stand at the posting, so later changes to a product do
// not alter the document. business_date is today's local date, taken separately from created_at.
void insert_document(db::Connection& c, const AssemblyDocument& doc) {
  c.execute(c.render("INSERT INTO assembly_documents (id, document_number, kind, recipe_id, recipe_version, "
                     "output_product_id, output_product_name, output_quantity, total_cost, note, created_at, user_id, "
                     "user_name, business_date) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8}, {p9}, {p10}, "
                     "{p11}, {p12}, {p13}, {p14})"),
            {doc.id, doc.document_number, doc.kind, doc.recipe_id, doc.recipe_version, doc.output_product_id,
             doc.output_product_name, doc.output_quantity, doc.total_cost, doc.note, doc.created_at, doc.user_id,
             doc.user_name, local_date_today()});
  const std::string line_sql =
      c.render("INSERT INTO assembly_document_lines (document_id, line_no, product_id, product_name, quantity, "
               "waste_quantity, unit_cost, stock_delta) VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, {p6}, {p7}, {p8})");
  // Lines are numbered from 1 in recipe order, and load_assembly_documents sorts on this number.
  std::int64_t line_no = 0;
  for (const auto& l : doc.lines)
    c.execute(line_sql, {doc.id, ++line_no, l.product_id, l.product_name, l.quantity, l.waste_quantity, l.unit_cost,
                         l.stock_delta});
}

// The posting itself, inside the caller's transaction: the document's
// lines from the recipe's active version, the stock moved, the number drawn.
void post_in(db::Connection& c, AssemblyDocument& doc, bool build, const std::string& prefix,
             const std::string& year) {
  // Held until the transaction ends, so the count in next_assembly_number and the insert that
  // follows cannot interleave with another posting of the same prefix and year.
  if (c.is_postgres())
    c.exists("SELECT pg_advisory_xact_lock(hashtext($1)::bigint)", {"kr:assembly:" + prefix + "-" + year});
  // Read before the product locks because it supplies the version and output product that decide
  // what to lock. The components, whose rows carry stock, are read after them.
  const RecipeHead head = read_recipe_head(c, doc.recipe_id);
  doc.recipe_version = head.version;
  doc.output_product_id = head.output_product_id;
  doc.output_product_name = head.output_product_name;
  lock_recipe_products(c, doc);
  // Example: a recipe yielding 10 and a request for 25 give a scale of 2.5. A component of 4 with
  // 5 % waste becomes 10 plus 0.5, so a build takes 10.5 from stock.
  const double scale = doc.output_quantity / head.output_quantity;
  std::vector<double> costs;
  for (const Component& k : read_components(c, doc.recipe_id, doc.recipe_version)) {
    AssemblyDocumentLine l;
    l.product_id = k.id;
    l.product_name = k.name;
    l.quantity = k.quantity * scale;
    // A break brings back the net quantity only: waste counts when building and is not recovered.
    l.waste_quantity = build ? k.waste_percent * l.quantity / 100 : 0;
    // The recipe bounds each of its quantities, not their ratio: a tiny
    // output quantity would stock a break's components by the billion.
    require_quantity(l.quantity + l.waste_quantity);
    // check_recipe allows a component once per recipe, so comparing line by line covers the whole
    // demand on each product. A break adds components and needs no such check.
    if (build && l.quantity + l.waste_quantity > k.stock + kTolerance)
      fail(fmt::format("Stock insuffisant pour {}: {:.3f} disponible, {:.3f} requis", k.name, k.stock,
                       l.quantity + l.waste_quantity));
    // Provisional: post_build and post_break both replace it with a cost derived from the layers
    // consumed.
    l.unit_cost = k.cost;
    l.stock_delta = build ? -(l.quantity + l.waste_quantity) : l.quantity;
    doc.lines.push_back(std::move(l));
    costs.push_back(k.cost);
  }
  if (build) post_build(c, doc);
  else post_break(c, doc, costs);
  // Drawn once the stock has moved, in the same transaction, so a refusal above leaves neither a
  // number nor a movement behind.
  doc.document_number = next_assembly_number(c, prefix, year);
  insert_document(c, doc);
}

}  // namespace

AssemblyDocument post_assembly_document(db::DbState& db, AssemblyPostRequest request) {
  if (request.kind != "build" && request.kind != "break") fail("Type d'assemblage invalide");
  // NaN compares false with everything, so the test for 0 alone would let it through; isfinite
  // stops it.
  if (!std::isfinite(request.output_quantity) || request.output_quantity <= 0)
    fail("La quantité doit être supérieure à zéro");
  require_quantity(request.output_quantity);
  require_id(request.recipe_id);
  if (request.note) require_name(*request.note);
  const bool build = request.kind == "build";

  AssemblyDocument doc;
  // One timestamp serves the document, the stock layers it creates and the year in its number.
  doc.created_at = now_timestamp_text();
  doc.id = new_id("assembly");
  doc.kind = request.kind;
  doc.recipe_id = request.recipe_id;
  doc.output_quantity = request.output_quantity;
  doc.note = request.note;
  doc.user_id = request.user_id;
  doc.user_name = request.user_name;
  const std::string prefix = build ? "FAB" : "DEM";
  const std::string year = doc.created_at.substr(0, 4);

  // The content that identifies a repeated request. The user's id is part of it but not the
  // display name, so a renamed user can still repeat a request.
  const db::WriteRequest key =
      db::write_request(request.request_id, "assembly",
                        {{"recipeId", request.recipe_id}, {"kind", request.kind}, {"outputQuantity", request.output_quantity},
                         {"note", request.note ? nlohmann::json(*request.note) : nlohmann::json()},
                         {"userId", request.user_id}});
  bool again = false;
  db.transact([&](db::Connection& c) {
    // The posting runs inside write_once, so the request's key and the stock movements belong to
    // one transaction.
    const auto written = db::write_once<AssemblyDocument>(c, key, [&] {
      post_in(c, doc, build, prefix, year);
      return doc;
    });
    // For a repeated request this replaces the freshly prepared document, with its unused id and
    // time, by the one made the first time.
    doc = written.value;
    again = written.again;
  });
  // The first posting already went on to record its event, so a repeat returns before recording a
  // second one.
  if (again) return doc;
  db::record_domain_event_after_commit(
      db, {build ? db::event_kind::kStockAssemblyBuilt : db::event_kind::kStockAssemblyBroken, doc.id, doc.user_id});
  return doc;
}


// Reads the heads first, then the lines with one query per document, so the number of queries
// grows with the history.
std::vector<AssemblyDocument> load_assembly_documents(db::DbState& db) {
  return db.run([](db::Connection& c) {
    std::vector<AssemblyDocument> docs = c.list(
        "SELECT id, document_number, kind, recipe_id, recipe_version, output_product_id, output_product_name, "
        "output_quantity, total_cost, note, created_at, user_id, user_name FROM assembly_documents "
        "ORDER BY created_at DESC, id DESC",
        {}, [](const db::Row& r) {
          // Columns are read by position: a change to the SELECT list must be matched here.
          AssemblyDocument d;
          d.id = r.text(0);
          d.document_number = r.text(1);
          d.kind = r.text(2);
          d.recipe_id = r.text(3);
          d.recipe_version = r.i64(4);
          d.output_product_id = r.text(5);
          d.output_product_name = r.text(6);
          d.output_quantity = r.real(7);
          d.total_cost = r.real(8);
          d.note = r.opt_text(9);
          d.created_at = r.text(10);
          d.user_id = r.text(11);
          d.user_name = r.text(12);
          return d;
        });
    for (auto& d : docs)
      d.lines = c.list(c.pick("SELECT product_id, product_name, quantity, waste_quantity, unit_cost, stock_delta "
                              "FROM assembly_document_lines WHERE document_id = ?1 ORDER BY line_no",
                              "SELECT product_id, product_name, quantity, waste_quantity, unit_cost, stock_delta "
                              "FROM assembly_document_lines WHERE document_id = $1 ORDER BY line_no"),
                       {d.id}, [](const db::Row& r) {
                         // Filled by position, so the column order has to follow the member order
                         // of AssemblyDocumentLine.
                         return AssemblyDocumentLine{r.text(0), r.text(1), r.real(2), r.real(3), r.real(4), r.real(5)};
                       });
    return docs;
  });
}

}  // namespace kr::stock
