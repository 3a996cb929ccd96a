/*
 * Registers the stocktake commands in two groups: the rows open to whoever may see products, and
 * posting and cancelling, which also require the manager role. A count is opened, its lines are
 * counted one at a time, the counts are submitted, and a manager then posts or cancels. The
 * session lives in the database and is found by its id on each call, so nothing is kept here
 * between commands. Only posting sends the inventory update.
 */
#include "app/stock/stocktake_commands.h"

#include "app/command/command_table.h"
#include "app/stock/stock_access.h"
#include "db/error.h"
#include "db/events/record_after_commit.h"
#include "db/stock/stocktake.h"
#include "db/stock/stocktake_post.h"

namespace kr::app {
namespace {

// Instantiated once for a single count with its detail and once for the list of sessions; T must
// be a type that json::to_json_text can write.
template <class T>
std::string write_record(const T& value) {
  return json::to_json_text(value);
}
// Every row but the list answers with the full detail, so after each step the window has the
// count's new state without a second call.
inline constexpr Reply<stock::StocktakeDetail> reply_stocktake{"reply_stocktake",
                                                               &write_record<stock::StocktakeDetail>};
inline constexpr Reply<std::vector<stock::StocktakeSession>> reply_stocktakes{
    "reply_stocktakes", &write_record<std::vector<stock::StocktakeSession>>};

// The common refusal for a caller without the product right, used by the manager rows too.
constexpr const char* kRefused = "Inventaire refusé";

// The chosen articles of a count: a list of ids, nothing else.
std::vector<std::string> read_article_ids(const nlohmann::json& v) {
  // An object or a single text is refused here, before the loop, which would otherwise walk over
  // an object's values as if they were a list.
  if (!v.is_array()) fail("productIds: une liste d'identifiants d'articles est attendue");
  // Tested before the reserve and the copies, so an oversized list costs no allocation here.
  if (v.size() > 4 * stock::kMaxChosenStocktakeArticles) fail("Trop d'articles pour un seul inventaire : 5000 au plus");
  std::vector<std::string> ids;
  ids.reserve(v.size());
  for (const auto& id : v) {
    // One wrong element refuses the whole list: ["a", 7] fails at 7 and returns nothing, not a
    // list with only "a". Empty texts and repeated ids pass through unchanged.
    if (!id.is_string()) fail("productIds: une liste d'identifiants d'articles est attendue");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// Posting and cancelling belong to a manager alone.
auth::SessionUser require_stocktake_manager(AuthCall& call, const std::string& token, const char* refusal) {
  // The product right is tested first, so a caller without it reads the general refusal, and only
  // one who has it can reach the manager text.
  auth::SessionUser caller = require_stock_right(call, token, kRefused);
  // The role is compared as exact text; a permission granted to another role does not replace it.
  if (caller.role != "manager") fail(refusal);
  return caller;
}

void add_session_rows(CommandTable& t) {
  t.add("stocktake_create", "stock", Mode::Sync, reply_stocktake,
        [](App& app, const std::string& name, const std::string& scope_kind,
           const std::optional<std::string>& scope_id, bool blind,
           const std::optional<std::vector<std::string>>& product_ids, const std::string& token) {
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, kRefused);
          // A missing productIds becomes an empty list, so open_stocktake cannot tell it from a
          // list sent empty. The scope and the blind flag are passed on unchecked by this handler.
          return stock::open_stocktake(call.db(), name, scope_kind, scope_id, blind, caller.id, caller.name,
                                       product_ids.value_or(std::vector<std::string>{}));
        },
        arg::app, arg::Text{"name"}, arg::Text{"scopeKind"}, arg::OptText{"scopeId"}, arg::Bool{"blindCount"},
        arg::OptRecord{"productIds", &read_article_ids}, arg::Text{"authToken"});
  t.add("stocktake_get", "stock", Mode::Sync, reply_stocktake,
        [](App& app, const std::string& id, const std::string& token) {
          AuthCall call(app);
          require_stock_right(call, token, kRefused);
          return stock::load_stocktake(call.db(), id);
        },
        arg::app, arg::Text{"id"}, arg::Text{"authToken"});
  // The list returns StocktakeSession records, not details; a window that needs the detail of one
  // count asks stocktake_get with its id.
  t.add("stocktakes_list", "stock", Mode::Async, reply_stocktakes,
        [](App& app, const std::string& token) {
          AuthCall call(app);
          require_stock_right(call, token, kRefused);
          return stock::load_stocktakes(call.db());
        },
        arg::app, arg::Text{"authToken"});
  t.add("stocktake_count_line", "stock", Mode::Sync, reply_stocktake,
        [](App& app, const std::string& session_id, const std::string& product_id, double counted,
           const std::optional<std::string>& reason, const std::optional<std::string>& note,
           const std::string& token) {
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, kRefused);
          // One call records one article. The session's user goes with it, so lines of the same
          // count may carry different people. The stock is not announced as changed, as a count
          // only notes a quantity.
          return stock::count_stocktake_line(call.db(), session_id, product_id, counted, reason, note, caller.id,
                                             caller.name);
        },
        arg::app, arg::Text{"sessionId"}, arg::Text{"productId"}, arg::F64{"countedQuantity"},
        arg::OptText{"varianceReason"}, arg::OptText{"note"}, arg::Text{"authToken"});
  t.add("stocktake_submit", "stock", Mode::Sync, reply_stocktake,
        [](App& app, const std::string& id, std::optional<bool> leave_out_uncounted, const std::string& token) {
          AuthCall call(app);
          auth::SessionUser caller = require_stock_right(call, token, kRefused);
          // Leaving out uncounted articles must be asked for: a missing flag counts as false, the
          // same as an explicit false.
          return stock::submit_stocktake_counts(call.db(), id, caller.id, caller.name,
                                                leave_out_uncounted.value_or(false));
        },
        arg::app, arg::Text{"id"}, arg::OptBool{"leaveOutUncounted"}, arg::Text{"authToken"});
}

void add_manager_rows(CommandTable& t) {
  t.add("stocktake_post", "stock", Mode::Sync, reply_stocktake,
        [](App& app, const std::string& id, const std::string& token) {
          AuthCall call(app);
          auth::SessionUser caller =
              require_stocktake_manager(call, token, "Seul un gérant peut valider un inventaire");
          // The post comes first and the two notices follow, so a post that throws tells the
          // windows nothing and records no event.
          stock::StocktakeDetail posted = stock::post_stocktake_counts(call.db(), id, caller.id, caller.name);
          emit_inventory_update(app);
          // No product is named, because one post covers the whole count; the expiry correction of
          // a batch, by contrast, names its product.
          db::record_domain_event_after_commit(call.db(), {db::event_kind::kStockAdjusted, std::nullopt, caller.id});
          return posted;
        },
        arg::app, arg::Text{"id"}, arg::Text{"authToken"});
  t.add("stocktake_cancel", "stock", Mode::Sync, reply_stocktake,
        [](App& app, const std::string& id, const std::string& token) {
          AuthCall call(app);
          auth::SessionUser caller =
              require_stocktake_manager(call, token, "Seul un gérant peut annuler un inventaire");
          // Cancelling sends neither an inventory update nor a domain event; the reply carries the
          // cancelled count.
          return stock::cancel_stocktake_session(call.db(), id, caller.id, caller.name);
        },
        arg::app, arg::Text{"id"}, arg::Text{"authToken"});
}

}  // namespace

// Called from add_stock_commands, which is how these rows reach the table.
void add_stocktake_commands(CommandTable& table) {
  add_session_rows(table);
  add_manager_rows(table);
}

}  // namespace kr::app
