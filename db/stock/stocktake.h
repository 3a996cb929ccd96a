#pragma once
// The life of a stocktake before posting: opening freezes the stock and cost
// of every active stocked product of the scope as its lines; staff count the
// lines, submit them for review, or a manager cancels. At most one stocktake
// is counting or in review in the whole shop.
//
// Every write runs under the database lock and reads the detail it returns
// under that same hold, so the reply shows exactly what was written. Only the
// asked session's totals are computed, whatever the history.
#include <optional>
#include <string>
#include <vector>

#include "db/frame/db_state.h"
#include "db/stock/stocktake_records.h"

namespace kr::stock {

// The most articles one stocktake of chosen articles may list.
inline constexpr std::size_t kMaxChosenStocktakeArticles = 5000;

// Refusals, in order: "A stocktake name is required" (blank after trimming),
// "Invalid stocktake scope" (not exactly "all", "family" or "products"), "A
// product family is required" (family without an id), for chosen articles
// "Choisissez au moins un article à compter" (no id) and "Trop d'articles
// pour un seul inventaire : 5000 au plus" (more distinct ids), "Finish the
// active stocktake before starting another", "Product family does not
// exist" (missing or archived), "Article introuvable ou non suivi en stock :
// {id}" (a chosen id that is not an active stocked article), "The selected
// scope contains no active products". `product_ids` is read only for the
// scope "products" (a repeated id counts once). On PostgreSQL the opening
// holds the advisory lock of 'physical-stocktake', so two tills opening at
// once get one stocktake and one refusal.
StocktakeDetail open_stocktake(db::DbState& db, const std::string& name, const std::string& scope_kind,
                               const std::optional<std::string>& scope_id, bool blind_count,
                               const std::string& actor_id, const std::string& actor_name,
                               const std::vector<std::string>& product_ids = {});

// Newest first (created_at, then id, descending), every status.
std::vector<StocktakeSession> load_stocktakes(db::DbState& db);

// "Stocktake does not exist" when there is none (or it has no line).
StocktakeDetail load_stocktake(db::DbState& db, const std::string& id);

// "Counted quantity must be zero or greater" (negative or not finite), "The
// line does not exist or the stocktake is no longer editable". A recount
// replaces the quantity, the reason and the note.
StocktakeDetail count_stocktake_line(db::DbState& db, const std::string& session_id, const std::string& product_id,
                                     double counted_quantity, const std::optional<std::string>& variance_reason,
                                     const std::optional<std::string>& note, const std::string& actor_id,
                                     const std::string& actor_name);

// "Count every line before submitting, or the stocktake is no longer
// editable". With `leave_out_uncounted`, the lines nobody counted are taken
// out of the stocktake in the same transaction (their stock stays as it
// is), and "Aucun article n'a été compté" refuses a count with no line
// counted at all.
StocktakeDetail submit_stocktake_counts(db::DbState& db, const std::string& id, const std::string& actor_id,
                                        const std::string& actor_name, bool leave_out_uncounted = false);

// "Only an active stocktake can be cancelled". Touches no stock.
StocktakeDetail cancel_stocktake_session(db::DbState& db, const std::string& id, const std::string& actor_id,
                                         const std::string& actor_name);

// The detail of a session on a connection the caller already holds.
StocktakeDetail read_stocktake(db::Connection& c, const std::string& id);

}  // namespace kr::stock
