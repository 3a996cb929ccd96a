/*
 * Keeps purchase drafts in one table, where archived_at separates the active ones (NULL) from
 * those in the trash. Each write goes through the Connection form of purchase_draft_upsert, which
 * checks the draft first, so a bad one never reaches the table. Archiving and unarchiving only
 * touch the trash columns and leave the contents alone. Reads are looser than writes: lines that
 * do not parse come back as an empty list.
 */
#include "db/purchase_orders/purchase_drafts.h"

#include "db/error.h"
#include "db/util/bounds.h"
#include "db/util/ids.h"

namespace kr::purchase_orders {
namespace {

// The insert's values, both SELECTs and the indexes in read_row follow this order. A column added
// here also shifts archived_at and archived_by, read at 11 and 12.
constexpr std::string_view kColumns =
    "id,store_id,user_id,supplier_id,supplier_name,document_date,note,discount,amount_paid,items,updated_at";

PurchaseDraft read_row(const db::Row& r) {
  PurchaseDraft d;
  d.id = r.text(0);
  d.store_id = r.text(1);
  d.user_id = r.text(2);
  d.supplier_id = r.opt_text(3);
  d.supplier_name = r.opt_text(4);
  d.document_date = r.text(5);
  d.note = r.opt_text(6);
  d.discount = r.real(7);
  d.amount_paid = r.real(8);
  // Lines another program wrote as something other than JSON read as none.
  d.items = nlohmann::json::parse(r.text_view(9), nullptr, false);
  // With its last argument false, parse gives a discarded value instead of throwing, so one
  // unreadable row loses its own lines and the rest of the list still loads.
  if (d.items.is_discarded()) d.items = nlohmann::json::array();
  d.updated_at = r.text(10);
  return d;
}

// line_number and line_text rely on this throwing: they read the value right after it as the type
// they tested for.
void fail_line() { fail(std::string(kDraftLineInvalid)); }

double line_number(const nlohmann::json& v) {
  if (!v.is_number()) fail_line();
  return v.get<double>();
}

// The reference points into `v` and is valid only as long as that value lives.
const std::string& line_text(const nlohmann::json& v) {
  if (!v.is_string()) fail_line();
  return v.get_ref<const std::string&>();
}

// Fields the screen does not send are kept as they come. A null stands for
// an empty field (a number being typed reaches JSON as null).
void check_line(const nlohmann::json& line) {
  if (!line.is_object()) fail_line();
  for (const auto& [key, v] : line.items()) {
    if (v.is_null()) continue;
    if (key == "productId") {
      require_id(line_text(v));
    } else if (key == "name" || key == "expiryDate") {
      // An expiry date is held to the bound for names only; its form as a date is not checked.
      require_name(line_text(v));
    } else if (key == "quantity" || key == "cases" || key == "unitsPerCase" || key == "looseUnits") {
      const double q = line_number(v);
      // Zero passes, as a line may still be incomplete; -1 is refused with the line message before
      // the quantity bound is looked at.
      if (q < 0) fail_line();
      require_quantity(q);
    } else if (key == "unitCost" || key == "salePrice" || key == "wholesalePrice") {
      const double x = line_number(v);
      if (x < 0) fail_line();
      require_amount(x);
    }
  }
}

// Accepts a bare list, or an object holding one under "lines". Null, an object without "lines" and
// {"lines":null} count as no lines and pass; {"lines":{}} or a plain text is refused. The first
// bad line stops the check.
void check_items(const nlohmann::json& items) {
  const nlohmann::json* lines = &items;
  if (items.is_object()) {
    const auto it = items.find("lines");
    if (it == items.end()) return;
    lines = &*it;
  }
  if (lines->is_null()) return;
  if (!lines->is_array()) fail_line();
  for (const auto& line : *lines) check_line(line);
}

}  // namespace

void purchase_draft_check(const PurchaseDraft& d) {
  // The id becomes the posting's request id, which is held to the same bound.
  require_id(d.id);
  require_id(d.store_id);
  require_id(d.user_id);
  if (d.supplier_id) require_id(*d.supplier_id);
  if (d.supplier_name) require_name(*d.supplier_name);
  if (d.note) require_name(*d.note);
  require_name(d.document_date);
  require_amount(d.discount);
  require_amount(d.amount_paid);
  // Taken off the invoice and paid to the supplier: neither can be below 0.
  if (d.discount < 0) fail("La remise ne peut pas être négative");
  if (d.amount_paid < 0) fail("Le montant payé ne peut pas être négatif");
  check_items(d.items);
}

PurchaseDraft read_purchase_draft(const nlohmann::json& value) { return json::read_value_as<PurchaseDraft>(value); }

std::string write_purchase_draft(const PurchaseDraft& draft) { return json::to_json_text(draft); }

std::string write_purchase_drafts(const std::vector<PurchaseDraft>& drafts) { return json::to_json_text(drafts); }

std::string write_archived_purchase_drafts(const std::vector<ArchivedPurchaseDraft>& drafts) {
  std::string out = "[";
  for (const auto& a : drafts) {
    // Before the first draft only the bracket is there, so a length above 1 means a comma is due.
    // An empty list comes out as [].
    if (out.size() > 1) out += ',';
    json::append_json(out, a.draft);
    out.pop_back();  // the draft's closing brace: the trash keys follow its eleven
    out += ',';
    json::write_key(out, "archivedAt");
    json::write_string(out, a.archived_at);
    out += ',';
    json::write_key(out, "archivedBy");
    json::write_string(out, a.archived_by);
    out += '}';
  }
  return out + "]";
}

void purchase_draft_upsert(db::DbState& db, const PurchaseDraft& d) {
  db.run([&](db::Connection& c) { purchase_draft_upsert(c, d); });
}

// Inserts, or overwrites the draft with the same id whatever its store. store_id and user_id are
// not in the SET list, so an existing draft keeps the ones it was first saved with. Clearing the
// archive columns means that saving a draft from the trash makes it active again. updated_at is
// written as the caller set it.
void purchase_draft_upsert(db::Connection& c, const PurchaseDraft& d) {
  purchase_draft_check(d);
  const std::string items = json::to_json_text(d.items);
  c.execute(c.render("INSERT INTO purchase_drafts (" + std::string(kColumns) +
                       ") VALUES ({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10},{p11}) ON CONFLICT(id) DO UPDATE "
                       "SET supplier_id=excluded.supplier_id,supplier_name=excluded.supplier_name,"
                       "document_date=excluded.document_date,note=excluded.note,discount=excluded.discount,"
                       "amount_paid=excluded.amount_paid,items=excluded.items,updated_at=excluded.updated_at,"
                       "archived_at=NULL,archived_by=''"),
              {d.id, d.store_id, d.user_id, d.supplier_id, d.supplier_name, d.document_date, d.note, d.discount,
               d.amount_paid, items, d.updated_at});
}

std::vector<PurchaseDraft> purchase_drafts_read(db::DbState& db, const std::string& store_id) {
  return db.run([&](db::Connection& c) {
    return c.list(c.render("SELECT " + std::string(kColumns) +
                           " FROM purchase_drafts WHERE store_id={p1} AND archived_at IS NULL ORDER BY updated_at DESC"),
                  {store_id}, read_row);
  });
}

// An unknown id or a draft already in the trash changes nothing and raises no error; archiving
// twice keeps the first time.
void purchase_draft_archive(db::DbState& db, const std::string& id) {
  require_id(id);
  const std::string at = now_timestamp_text();
  db.run([&](db::Connection& c) {
    c.execute(c.render("UPDATE purchase_drafts SET archived_at={p1},archived_by='Utilisateur' "
                       "WHERE id={p2} AND archived_at IS NULL"),
              {at, id});
  });
}

void purchase_draft_unarchive(db::DbState& db, const std::string& id) {
  require_id(id);
  const std::int64_t changed = db.run([&](db::Connection& c) {
    return c.execute(c.render("UPDATE purchase_drafts SET archived_at=NULL,archived_by='' "
                              "WHERE id={p1} AND archived_at IS NOT NULL"),
                     {id});
  });
  // Unlike archiving, this reports a miss: zero changed rows means that the id is unknown or the
  // draft is not in the trash.
  if (changed != 1) fail("Brouillon archivé introuvable");
}

std::vector<ArchivedPurchaseDraft> load_archived_purchase_drafts(db::DbState& db, const std::string& store_id) {
  return db.run([&](db::Connection& c) {
    return c.list(c.render("SELECT " + std::string(kColumns) +
                           ",archived_at,archived_by FROM purchase_drafts WHERE store_id={p1} AND archived_at IS NOT "
                           "NULL ORDER BY archived_at DESC"),
                  {store_id}, [](const db::Row& r) { return ArchivedPurchaseDraft{read_row(r), r.text(11), r.text(12)}; });
  });
}

bool purchase_draft_exists(db::DbState& db, const std::string& id) {
  return db.run([&](db::Connection& c) { return purchase_draft_exists(c, id); });
}

// Matches on the id alone, with no test of store or trash, because the id is unique across both.
// Taking the connection lets phone_purchase_draft_sync ask in the same transaction as its write.
bool purchase_draft_exists(db::Connection& c, const std::string& id) {
  return c.exists(c.render("SELECT 1 FROM purchase_drafts WHERE id={p1}"), {id});
}

}  // namespace kr::purchase_orders
