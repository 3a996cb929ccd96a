/*
 * Runs a stocktake from opening to review or cancellation. Opening inserts a session with status
 * 'counting' and copies product stock and cost into its lines; counts then fill those lines, and
 * submitting moves the session to 'review' once no line is left uncounted. Each write checks the
 * status inside its own transaction, since another till may have changed it, and ends by rereading
 * the session through read_stocktake. The list takes its totals from an SQL aggregate, while the
 * detail adds them up row by row, so both must follow the same rules.
 */
#include "db/stock/stocktake.h"

#include <cmath>
#include <set>

#include "db/util/bounds.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"

namespace kr::stock {
namespace {

// The totals of sessions, computed over their lines. A session without a
// line is never listed. `{where}` narrows it to one session.
constexpr const char* kSummarySql =
    "SELECT s.id, s.name, s.scope_kind, s.scope_id, s.scope_name, s.status, s.blind_count, s.created_at, "
    "s.created_by, s.created_by_name, s.submitted_at, s.submitted_by_name, s.posted_at, s.posted_by_name, "
    "COUNT(l.product_id), COUNT(l.counted_quantity), "
    "SUM(CASE WHEN l.counted_quantity IS NOT NULL AND ABS(l.counted_quantity - l.expected_quantity) >= 0.0001 "
    "THEN 1 ELSE 0 END), "
    "COALESCE(SUM(l.expected_quantity * l.unit_cost), 0), "
    "SUM(l.counted_quantity * l.unit_cost), "
    "SUM((l.counted_quantity - l.expected_quantity) * l.unit_cost) "
    "FROM stocktake_sessions s JOIN stocktake_lines l ON l.session_id = s.id ";

// The session's columns; its totals come from its lines.
StocktakeSession session_head(const db::Row& r) {
  // Columns are read by position. The list's aggregate and the query in read_stocktake both start
  // with these fourteen in this order, so a column added or moved in one must be changed in the
  // other and here.
  StocktakeSession s;
  s.id = r.text(0);
  s.name = r.text(1);
  s.scope_kind = r.text(2);
  s.scope_id = r.opt_text(3);
  s.scope_name = r.opt_text(4);
  s.status = r.text(5);
  s.blind_count = r.boolean(6);
  s.created_at = r.text(7);
  s.created_by = r.text(8);
  s.created_by_name = r.text(9);
  s.submitted_at = r.opt_text(10);
  s.submitted_by_name = r.opt_text(11);
  s.posted_at = r.opt_text(12);
  s.posted_by_name = r.opt_text(13);
  return s;
}

// A session with the totals of the list's aggregate.
StocktakeSession session_from_row(const db::Row& r) {
  StocktakeSession s = session_head(r);
  s.line_count = r.i64(14);
  // COUNT over the counted quantity skips nulls, so this is the number of lines with a count, and
  // a count of 0 is included.
  s.counted_count = r.i64(15);
  s.variance_count = r.i64(16);
  s.expected_value = r.real(17);
  // SUM also skips nulls, so with 7 of 10 lines counted it would give the value of those 7 only.
  // The counted and variance values are therefore set only once every line has a count.
  if (s.counted_count == s.line_count) {
    s.counted_value = r.opt_real(18).value_or(0.0);
    s.variance_value = r.opt_real(19).value_or(0.0);
  }
  return s;
}

// With hidden set, the line leaves before the expected quantity and everything derived from it are
// filled in, so a person counting blind is not shown the stock on the line. The count, the unit
// cost and the notes are still returned.
StocktakeLine line_from_row(const db::Row& r, bool hidden) {
  StocktakeLine l;
  l.product_id = r.text(0);
  l.product_name = r.text(1);
  l.sku = r.opt_text(2);
  l.unit = r.text(3);
  const double expected = r.real(4);
  l.counted_quantity = r.opt_real(5);
  l.unit_cost = r.real(6);
  l.variance_reason = r.opt_text(7);
  l.note = r.opt_text(8);
  l.counted_at = r.opt_text(9);
  l.counted_by_name = r.opt_text(10);
  if (hidden) return l;
  l.expected_quantity = expected;
  l.expected_value = expected * l.unit_cost;
  // An uncounted line has no variance, which differs from a variance of 0. With 10 expected, 8
  // counted and a unit cost of 2.5, the variance is -2, the counted value 20 and the variance
  // value -5.
  if (l.counted_quantity) {
    l.variance = *l.counted_quantity - expected;
    l.counted_value = *l.counted_quantity * l.unit_cost;
    l.variance_value = *l.variance * l.unit_cost;
  }
  return l;
}

// An absent text passes; one that is present is held to the same check as a name.
void check_text(const std::optional<std::string>& text) {
  if (text) require_name(*text);
}

// The chosen ids, each once, in the order given.
std::vector<std::string> chosen_articles(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& id : ids) {
    require_id(id);
    // The set only detects repeats, while the vector keeps the given order. The limit is tested on
    // the distinct ids inside the loop, so a very long list is refused at the 5001st distinct id
    // without reading the rest.
    if (seen.insert(id).second) out.push_back(id);
    if (out.size() > kMaxChosenStocktakeArticles) fail("Trop d'articles pour un seul inventaire : 5000 au plus");
  }
  if (out.empty()) fail("Choisissez au moins un article à compter");
  return out;
}

}  // namespace

// Reads the session head, then fills lines and totals in a single pass over the lines. It opens no
// transaction of its own, so a writer that calls it on its connection sees its own changes.
StocktakeDetail read_stocktake(db::Connection& c, const std::string& id) {
  auto session = c.optional(
      c.pick("SELECT id, name, scope_kind, scope_id, scope_name, status, blind_count, created_at, created_by, "
             "created_by_name, submitted_at, submitted_by_name, posted_at, posted_by_name FROM stocktake_sessions "
             "WHERE id = ?1",
             "SELECT id, name, scope_kind, scope_id, scope_name, status, blind_count, created_at, created_by, "
             "created_by_name, submitted_at, submitted_by_name, posted_at, posted_by_name FROM stocktake_sessions "
             "WHERE id = $1"),
      {id}, session_head);
  if (!session) fail("Stocktake does not exist");
  StocktakeDetail d;
  d.session = std::move(*session);
  StocktakeSession& s = d.session;
  // Expected figures are withheld only while counting; once the session leaves that status, the
  // same lines are read with their variances.
  const bool hidden = s.blind_count && s.status == "counting";
  double counted_value = 0, variance_value = 0;
  c.each(c.pick("SELECT product_id, product_name, sku, unit, expected_quantity, counted_quantity, unit_cost, "
                "variance_reason, note, counted_at, counted_by_name FROM stocktake_lines "
                "WHERE session_id = ?1 ORDER BY product_name, product_id",
                "SELECT product_id, product_name, sku, unit, expected_quantity, counted_quantity, unit_cost, "
                "variance_reason, note, counted_at, counted_by_name FROM stocktake_lines "
                "WHERE session_id = $1 ORDER BY product_name, product_id"),
         {id}, [&](const db::Row& r) {
           StocktakeLine l = line_from_row(r, hidden);
           // Taken from the row again because a hidden line carries no expected quantity, while
           // the session totals need it.
           const double expected = r.real(4);
           ++s.line_count;
           s.expected_value += expected * l.unit_cost;
           if (l.counted_quantity) {
             const double counted = *l.counted_quantity;
             ++s.counted_count;
             // Matches the 0.0001 written in the list's SQL, so the list and the detail agree on
             // which lines differ. A change to one tolerance needs the same change to the other.
             if (std::fabs(counted - expected) >= kStocktakeTolerance) ++s.variance_count;
             counted_value += counted * l.unit_cost;
             variance_value += (counted - expected) * l.unit_cost;
           }
           d.lines.push_back(std::move(l));
         });
  // A session without a line is never listed, and reads as missing.
  if (d.lines.empty()) fail("Stocktake does not exist");
  // The partial sums stay in local variables until the last line is counted, the same rule the
  // list follows.
  if (s.counted_count == s.line_count) {
    s.counted_value = counted_value;
    s.variance_value = variance_value;
  }
  return d;
}

// Checks the arguments before taking the database, then in one transaction makes sure no other
// stocktake is active, writes the session, and copies the products in scope into its lines.
StocktakeDetail open_stocktake(db::DbState& db, const std::string& name, const std::string& scope_kind,
                               const std::optional<std::string>& scope_id, bool blind_count,
                               const std::string& actor_id, const std::string& actor_name,
                               const std::vector<std::string>& product_ids) {
  // The trimmed name is what gets checked and stored, so a name made of blanks is refused as
  // empty.
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) fail("A stocktake name is required");
  require_name(trimmed);
  if (scope_kind != "all" && scope_kind != "family" && scope_kind != "products") fail("Invalid stocktake scope");
  const bool family = scope_kind == "family";
  const bool chosen = scope_kind == "products";
  if (family && (!scope_id || scope_id->empty())) fail("A product family is required");
  if (scope_id) require_id(*scope_id);
  const std::vector<std::string> articles = chosen ? chosen_articles(product_ids) : std::vector<std::string>{};
  // A list of articles names no family.
  const std::optional<std::string> scope_ref = chosen ? std::nullopt : scope_id;
  const std::string id = new_id("stocktake");
  const std::string now = now_timestamp_text();

  return db.transact([&](db::Connection& c) {
    // The lock must come before the check below. Two transactions could otherwise both find no
    // active session, as neither sees the other's uncommitted row, and both insert one. PostgreSQL
    // releases it when the transaction ends.
    if (c.is_postgres()) c.execute("SELECT pg_advisory_xact_lock(hashtext('physical-stocktake')::bigint)");
    if (c.exists("SELECT 1 FROM stocktake_sessions WHERE status IN ('counting', 'review')"))
      fail("Finish the active stocktake before starting another");
    // The family's name is copied into the session, so a later renaming of the family does not
    // change how this stocktake reads. It stays null for the other scopes.
    std::optional<std::string> scope_name;
    if (family) {
      scope_name = c.optional(c.pick("SELECT name FROM product_families WHERE id = ?1 AND archived_at IS NULL",
                                     "SELECT name FROM product_families WHERE id = $1 AND archived_at IS NULL"),
                              {*scope_id}, [](const db::Row& r) { return r.text(0); });
      if (!scope_name) fail("Product family does not exist");
    }
    c.execute(c.render("INSERT INTO stocktake_sessions (id, name, scope_kind, scope_id, scope_name, status, "
                       "blind_count, created_at, created_by, created_by_name) "
                       "VALUES ({p1}, {p2}, {p3}, {p4}, {p5}, 'counting', {p6}, {p7}, {p8}, {p9})"),
              {id, trimmed, scope_kind, scope_ref, scope_name, blind_count, now, actor_id, actor_name});
    // Stock and cost are copied, not referenced: later counts are compared with these frozen
    // figures even if the product changes meanwhile. The two texts differ in placeholder style and
    // in how is_active is tested, an integer on SQLite and a boolean on PostgreSQL. Both end
    // inside the WHERE clause, so a further AND can be appended.
    constexpr const char* kLinesSqlite =
        "INSERT INTO stocktake_lines (session_id, product_id, product_name, sku, unit, expected_quantity, unit_cost) "
        "SELECT ?1, id, name, sku, unit, stock, cost FROM products WHERE product_type = 'stock' AND is_active = 1";
    constexpr const char* kLinesPg =
        "INSERT INTO stocktake_lines (session_id, product_id, product_name, sku, unit, expected_quantity, unit_cost) "
        "SELECT $1, id, name, sku, unit, stock, cost FROM products WHERE product_type = 'stock' AND is_active";
    std::int64_t lines = 0;
    if (chosen) {
      const std::string one = c.is_sqlite() ? std::string(kLinesSqlite) + " AND id = ?2"
                                            : std::string(kLinesPg) + " AND id = $2";
      // One statement per article lets a refusal name the id that matched nothing; a single
      // statement for the whole list would only give a total.
      for (const std::string& product : articles) {
        if (c.execute(one, {id, product}) == 0) fail("Article introuvable ou non suivi en stock : " + product);
        ++lines;
      }
    } else if (family) {
      lines = c.execute(c.is_sqlite() ? std::string(kLinesSqlite) + " AND family_id = ?2"
                                      : std::string(kLinesPg) + " AND family_id = $2",
                        {id, *scope_id});
    } else {
      lines = c.execute(c.pick(kLinesSqlite, kLinesPg), {id});
    }
    // Reached with 0 for a family or a whole shop without an active stocked product. A session
    // without lines would read as missing, so it is refused here rather than left behind as
    // active, where it would block the next opening.
    if (lines == 0) fail("The selected scope contains no active products");
    return read_stocktake(c, id);
  });
}

std::vector<StocktakeSession> load_stocktakes(db::DbState& db) {
  // Grouping by s.id alone lets PostgreSQL accept the other session columns only because they
  // depend on the primary key. The string is static, so the lambda can use it without a capture.
  static const std::string sql = std::string(kSummarySql) + "GROUP BY s.id ORDER BY s.created_at DESC, s.id DESC";
  return db.run([](db::Connection& c) { return c.list(sql, {}, session_from_row); });
}

StocktakeDetail load_stocktake(db::DbState& db, const std::string& id) {
  return db.run([&](db::Connection& c) { return read_stocktake(c, id); });
}

StocktakeDetail count_stocktake_line(db::DbState& db, const std::string& session_id, const std::string& product_id,
                                     double counted_quantity, const std::optional<std::string>& variance_reason,
                                     const std::optional<std::string>& note, const std::string& actor_id,
                                     const std::string& actor_name) {
  // The finiteness test is needed beside the sign test, because NaN < 0 is false and NaN would
  // pass. Zero is a valid count, meaning that nothing was found.
  if (!std::isfinite(counted_quantity) || counted_quantity < 0) fail("Counted quantity must be zero or greater");
  require_quantity(counted_quantity);
  require_id(session_id);
  require_id(product_id);
  check_text(variance_reason);
  check_text(note);
  const std::string now = now_timestamp_text();
  return db.transact([&](db::Connection& c) {
    // On PostgreSQL the share lock makes a count wait for a submit, cancel or
    // posting of another till and then see its status.
    const bool counting =
        c.exists(c.pick("SELECT 1 FROM stocktake_sessions WHERE id = ?1 AND status = 'counting'",
                        "SELECT 1 FROM stocktake_sessions WHERE id = $1 AND status = 'counting' FOR SHARE"),
                 {session_id});
    // The UPDATE itself does not look at the session's status, so it runs only when the check
    // above found the session counting. A closed session and a product that is not on the list
    // both end as 0 changed rows and get the same refusal.
    const std::int64_t changed =
        counting ? c.execute(c.render("UPDATE stocktake_lines SET counted_quantity = {p1}, variance_reason = {p2}, "
                                      "note = {p3}, counted_at = {p4}, counted_by = {p5}, counted_by_name = {p6} "
                                      "WHERE session_id = {p7} AND product_id = {p8}"),
                             {counted_quantity, variance_reason, note, now, actor_id, actor_name, session_id, product_id})
                 : 0;
    if (changed == 0) fail("The line does not exist or the stocktake is no longer editable");
    return read_stocktake(c, session_id);
  });
}

// Moves a session from counting to review. The optional first step removes the uncounted lines;
// the guarded UPDATE then decides in either case whether the session may move.
StocktakeDetail submit_stocktake_counts(db::DbState& db, const std::string& id, const std::string& actor_id,
                                        const std::string& actor_name, bool leave_out_uncounted) {
  require_id(id);
  const std::string now = now_timestamp_text();
  return db.transact([&](db::Connection& c) {
    if (leave_out_uncounted) {
      // Only a session still counting loses its uncounted lines; the update
      // below refuses any other.
      const bool counting =
          c.exists(c.pick("SELECT 1 FROM stocktake_sessions WHERE id = ?1 AND status = 'counting'",
                          "SELECT 1 FROM stocktake_sessions WHERE id = $1 AND status = 'counting' FOR UPDATE"),
                   {id});
      if (counting) {
        // This check must precede the DELETE. With no line counted, the DELETE would empty the
        // session, and the NOT EXISTS below, true when there are no lines, would let it into
        // review.
        if (!c.exists(c.render("SELECT 1 FROM stocktake_lines WHERE session_id = {p1} AND counted_quantity IS NOT NULL"),
                      {id})) {
          fail("Aucun article n'a été compté");
        }
        // With 10 lines of which 7 are counted, 3 are deleted here and the session goes to review
        // with 7, so its later totals cover those 7 only.
        c.execute(c.render("DELETE FROM stocktake_lines WHERE session_id = {p1} AND counted_quantity IS NULL"), {id});
      }
    }
    // Status and completeness are tested in the same statement that changes the status, so a
    // second submit finds no session in 'counting' and changes nothing. The 0 rows may also mean
    // an unknown id or a line without a count, which is why the message names more than one cause.
    const std::int64_t changed = c.execute(
        c.render("UPDATE stocktake_sessions SET status = 'review', submitted_at = {p1}, submitted_by = {p2}, "
                 "submitted_by_name = {p3} WHERE id = {p4} AND status = 'counting' AND NOT EXISTS "
                 "(SELECT 1 FROM stocktake_lines WHERE session_id = {p4} AND counted_quantity IS NULL)"),
        {now, actor_id, actor_name, id});
    if (changed == 0) fail("Count every line before submitting, or the stocktake is no longer editable");
    return read_stocktake(c, id);
  });
}

StocktakeDetail cancel_stocktake_session(db::DbState& db, const std::string& id, const std::string& actor_id,
                                         const std::string& actor_name) {
  require_id(id);
  const std::string now = now_timestamp_text();
  return db.transact([&](db::Connection& c) {
    // The status condition makes this the only guard needed: a posted or already cancelled
    // session, or an unknown id, matches no row and is refused. The lines are kept, so the
    // cancelled session can still be read and listed with its counts.
    const std::int64_t changed = c.execute(
        c.render("UPDATE stocktake_sessions SET status = 'cancelled', cancelled_at = {p1}, cancelled_by = {p2}, "
                 "cancelled_by_name = {p3} WHERE id = {p4} AND status IN ('counting', 'review')"),
        {now, actor_id, actor_name, id});
    if (changed == 0) fail("Only an active stocktake can be cancelled");
    return read_stocktake(c, id);
  });
}

}  // namespace kr::stock
