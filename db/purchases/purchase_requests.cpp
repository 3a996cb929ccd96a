/*
 * Ties a request id to the purchase it produced, through lookup, recording and a lock. A posting
 * takes the lock first, then looks the id up, and records it once the purchase exists; an empty id
 * passes through each step without effect.
 */
#include "db/purchases/purchase_requests.h"

#include "db/purchases/purchase_balances.h"

namespace kr::purchases {

std::optional<Purchase> purchase_post_request_find(db::Connection& c, const std::string& request_id) {
  if (request_id.empty()) return std::nullopt;
  const auto id = c.optional(c.render("SELECT purchase_id FROM purchase_post_requests WHERE request_id = {p1}"),
                             {request_id}, [](const db::Row& r) { return r.text(0); });
  if (!id) return std::nullopt;
  return purchase_load(c, *id);
}

std::optional<Purchase> purchase_post_request_find(db::DbState& db, const std::string& request_id) {
  if (request_id.empty()) return std::nullopt;
  return db.run([&](db::Connection& c) { return purchase_post_request_find(c, request_id); });
}

void purchase_post_request_record(db::Connection& c, const std::string& purchase_id, const std::string& request_id) {
  if (request_id.empty()) return;
  // The insert goes first, so a request id already taken fails before the draft is touched.
  c.execute(c.render("INSERT INTO purchase_post_requests (request_id, purchase_id) VALUES ({p1}, {p2})"),
            {request_id, purchase_id});
  c.execute(c.render("DELETE FROM purchase_drafts WHERE id = {p1}"), {request_id});
}

void lock_purchase_request(db::Connection& c, const std::string& request_id) {
  // hashtext yields 32 bits, so two different ids may share a key; they then merely wait for each
  // other.
  if (c.is_postgres() && !request_id.empty())
    c.exists("SELECT pg_advisory_xact_lock(hashtext('purchase-request:' || $1)::bigint)", {request_id});
}

}  // namespace kr::purchases
