/*
 * Registers the commands for manual cash movements, treasury transfers and locations, and
 * contested handovers, and has the closure and treasury commands add their own rows to the same
 * table. Each handler here resolves the token to a user first, checks a role or permission, and
 * only then reaches the database. Identity and time on written records come from the server side,
 * not from the request. Manual movements go through one shared function, which binds them to the
 * window's register before posting.
 */
#include "app/cash/cash_operation_commands.h"

#include "app/auth/auth_context.h"
#include "app/cash/cash_args.h"
#include "app/cash/closure_commands.h"
#include "app/cash/treasury_commands.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/cash/cash_operations.h"
#include "db/cash/cash_transfers.h"
#include "db/cash/handover_resolve.h"
#include "db/error.h"
#include "db/sync/feed_privacy.h"
#include "db/util/ids.h"

namespace kr::app {

namespace {

inline constexpr Reply<std::vector<cash::CashMovement>> reply_cash_movements{
    "reply_cash_movements", &write_record_reply<std::vector<cash::CashMovement>>};
inline constexpr Reply<cash::HandoverReply> reply_handover_outcome{"reply_handover",
                                                                   &write_record_reply<cash::HandoverReply>};
inline constexpr Reply<std::vector<cash::CashTransfer>> reply_cash_transfers{
    "reply_cash_transfers", &write_record_reply<std::vector<cash::CashTransfer>>};
inline constexpr Reply<std::vector<cash::CashLocation>> reply_cash_locations{
    "reply_cash_locations", &write_record_reply<std::vector<cash::CashLocation>>};

// The AuthCall lives only for this lookup, so it is already gone when a handler goes on to its
// database work.
auth::SessionUser caller_of(App& app, const std::string& token) {
  AuthCall call(app);
  return auth::require_session_user(call.state(), token);
}

// Takes both the role and the user's own permission list, since has_permission decides from the
// two together.
bool allowed(const auth::SessionUser& u, std::string_view permission) {
  return auth::has_permission(u.role, u.permissions, permission);
}

}  // namespace

// Doubles as the list of types that may be entered by hand: "add" and "remove" map to a right,
// while anything else, "sale" included, gives nullopt and is turned down by cash_create.
std::optional<std::string_view> manual_cash_right(std::string_view type) {
  if (type == "add") return auth::perm::kPerformCashIn;
  if (type == "remove") return auth::perm::kPerformCashOut;
  return std::nullopt;
}

// Shared with the LAN route of manual cash: the bound register, the
// caller's id for the movement (kept, so that the same movement sent again
// after a lost reply is booked once) or a fresh one, the time, then the
// database side.
cash::CashMovement cash_create_db(App& app, const std::string& window, cash::CashMovement m,
                                  const std::optional<std::string>& request_id) {
  // Overwrites whatever register the request named, so a window can book only on the register it
  // is bound to.
  m.registerId = tills::require_bound_register(app, window);
  // An empty or all-blank id counts as missing: " " finds no other character and gets a fresh id,
  // while "cash-7" matches at position 0 and is kept.
  if (m.id.find_first_not_of(" \t\r\n") == std::string::npos) m.id = new_id("cash");
  m.timestamp = now_timestamp_text();
  cash::cash_manual_post(*managed_db(app), m, request_id);
  return m;
}

namespace {

void add_treasury_list_rows(CommandTable& t) {
  // Tests the role itself rather than a permission, so granting a user extra permissions does not
  // open transfers to them.
  t.add("cash_transfer_create", "cash", Mode::Sync, reply_cash_transfer,
        [](App& app, cash::CashTransfer transfer, const std::string& token) {
          const auto caller = caller_of(app, token);
          if (caller.role != "manager") fail("Seul un responsable peut transférer la trésorerie");
          // Actor and time replace any values sent by the client, so the record names the user
          // behind the token.
          transfer.actorId = caller.id;
          transfer.actorName = caller.name;
          transfer.occurredAt = now_timestamp_text();
          // A closure link sent in the request is dropped, so a transfer made through this command
          // cannot attach itself to a closure.
          transfer.closureId.reset();
          return cash::cash_transfer_post(*managed_db(app), std::move(transfer));
        },
        arg::app, arg::cash_transfer, arg::Text{"authToken"});
  t.add("cash_transfers_list", "cash", Mode::Async, reply_cash_transfers,
        [](App& app, const std::string& token) {
          if (!allowed(caller_of(app, token), auth::perm::kViewDayTreasury))
            fail("Accès aux transferts de trésorerie refusé");
          return cash::cash_transfers_read(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("cash_locations_list", "cash", Mode::Async, reply_cash_locations,
        [](App& app, const std::string& token) {
          if (!allowed(caller_of(app, token), auth::perm::kViewDayTreasury))
            fail("Accès aux lieux de trésorerie refusé");
          return cash::cash_locations_read(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
}

void add_handover_resolution_row(CommandTable& t) {
  t.add("handover_manager_resolve", "cash", Mode::Sync, reply_handover_outcome,
        [](App& app, const std::string& handover_id, const std::string& action, std::optional<double> amount,
           std::optional<std::string> note, const std::string& token) {
          const auto caller = caller_of(app, token);
          if (caller.role != "manager") fail("Seul un responsable peut résoudre une passation contestée");
          // The session id is generated up front for every action, although the outcome may hold
          // no session.
          auto out = cash::handover_resolve_tx(*managed_db(app), {handover_id, caller.id, action, amount,
                                                                   std::move(note), new_id("sess"),
                                                                   now_timestamp_text()});
          // The session slot starts as monostate, meaning none, and is filled only when the
          // resolution returned one.
          cash::HandoverReply reply{std::move(out.handover), std::monostate{}, false};
          if (out.session) reply.session = std::move(*out.session);
          return reply;
        },
        arg::app, arg::Text{"handoverId"}, arg::Text{"action"}, arg::OptF64{"resolutionAmount"}, arg::OptText{"note"},
        arg::Text{"authToken"});
}

}  // namespace

void add_cash_operation_commands(CommandTable& t) {
  t.add("cash_create", "cash", Mode::Sync, reply_cash_movement,
        [](App& app, const std::string& window, cash::CashMovement m, const std::string& token) {
          // The right depends on the movement's type, so the type is checked first; the
          // dereference of right below relies on fail not returning.
          const auto caller = caller_of(app, token);
          const auto right = manual_cash_right(m.type);
          if (!right) fail("Type de mouvement manuel interdit");
          if (!allowed(caller, *right)) fail("Opération de caisse refusée");
          // Set before the shared function is called, because that function fills in register, id
          // and time but not the user.
          m.userId = caller.id;
          m.userName = caller.name;
          return cash_create_db(app, window, std::move(m));
        },
        arg::app, arg::window, arg::cash_movement, arg::Text{"authToken"});
  t.add("cash_list", "cash", Mode::Async, reply_cash_movements,
        [](App& app, const std::string& window, const std::string& token) {
          const auto caller = caller_of(app, token);
          const bool full_view = allowed(caller, auth::perm::kViewDayTreasury);
          // Resolved ahead of the branch, so the full view also needs a bound register even though
          // only the restricted view filters by it.
          const std::string reg = tills::require_bound_register(app, window);
          auto all = cash::cash_movements_read(*managed_db(app));
          if (full_view) {
            // Pay is the manager's: to anyone else a salary or an advance
            // paid from the drawer is a pay-out among the others, its amount
            // kept (the drawer's count needs it), without the person, the pay
            // label or the note, as GET /cash shows it.
            if (!auth::is_manager(caller))
              for (auto& m : all)
                if (db::pay_cash_movement(m.id, m.sourceId.value_or(""), m.note)) m.note = std::string(db::kPayOutShown);
            return all;
          }
          std::vector<cash::CashMovement> own;
          for (auto& m : all) {
            // Both must match: a caller's own movement on another register is left out, and so is
            // a colleague's on this one.
            if (m.userId != caller.id || m.registerId != reg) continue;
            // The sale stays in the list with amount 0, so the caller sees that it happened but
            // not its value; other types keep their amounts.
            if (m.type == "sale" && !allowed(caller, auth::perm::kViewOwnSessionSales)) m.amount = 0;
            own.push_back(std::move(m));
          }
          return own;
        },
        arg::app, arg::window, arg::Text{"authToken"});
  add_treasury_list_rows(t);
  add_handover_resolution_row(t);
  add_closure_commands(t);
  add_treasury_commands(t);
}

}  // namespace kr::app
