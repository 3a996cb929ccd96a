// The four repair commands; each first checks the caller's session and the
// "canManageRepairs" right (a manager holds every right).
#include "app/contacts/repair_commands.h"

#include "app/auth/auth_context.h"
#include "app/catalog/catalogue_writer.h"
#include "app/sales/sale_args.h"
#include "app/tills/window_bindings.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/error.h"
#include "db/repairs/repair_operations.h"
#include "db/repairs/repair_service.h"

namespace kr::app {
namespace {

inline constexpr arg::Record repair_ticket_input{"ticket", &repairs::read_repair_ticket_input_value};

inline constexpr Reply<repairs::RepairTicket> reply_repair_ticket{"reply_repair_ticket",
                                                                  &write_record_reply<repairs::RepairTicket>};
inline constexpr Reply<std::vector<repairs::RepairTicket>> reply_repair_tickets{
    "reply_repair_tickets", &write_record_reply<std::vector<repairs::RepairTicket>>};
inline constexpr Reply<db::Product> reply_repair_service{"reply_repair_service", &write_record_reply<db::Product>};
inline constexpr Reply<repairs::RepairDeposit> reply_repair_deposit{"reply_repair_deposit",
                                                                    &write_record_reply<repairs::RepairDeposit>};

// Runs the session check first, then the right, and hands the user back so that a body can pass on
// who is acting. The AuthCall lives only inside this function, so it is gone before the calling
// body goes on to its own work. The return below relies on fail() not coming back.
auth::SessionUser repairs_access_gate(App& app, const std::string& token) {
  AuthCall call(app);
  auth::SessionUser u = auth::require_session_user(call.state(), token);
  if (!auth::has_permission(u.role, u.permissions, auth::perm::kManageRepairs))
    fail("Vous n’avez pas accès aux réparations");
  return u;
}

}  // namespace

void add_repair_commands(CommandTable& t) {
  // The one row here in Async mode; the four others, which can change stored data, are Sync.
  t.add("repairs_list", "contacts", Mode::Async, reply_repair_tickets,
        [](App& app, const std::string& token) {
          // Called for its refusal alone: the list is the same for whoever holds the right, so the
          // returned user is dropped.
          repairs_access_gate(app, token);
          return repairs::repair_tickets_read_all(*managed_db(app));
        },
        arg::app, arg::Text{"authToken"});
  t.add("repairs_save", "contacts", Mode::Sync, reply_repair_ticket,
        [](App& app, repairs::RepairTicketInput input, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = repairs_access_gate(app, token);
          // The input is the body's own copy and can be moved on. Of the caller, only the name
          // goes with the ticket.
          return repairs::repair_ticket_save(*managed_db(app), std::move(input), caller.name, request_id);
        },
        arg::app, repair_ticket_input, arg::Text{"authToken"}, arg::OptText{"requestId"});
  t.add("repairs_set_status", "contacts", Mode::Sync, reply_repair_ticket,
        [](App& app, const std::string& id, const std::string& status, const std::string& token) {
          repairs_access_gate(app, token);
          // No user is passed on here: the session decides whether the change may be made, but the
          // service is not told who made it.
          return repairs::repair_status_set(*managed_db(app), id, status);
        },
        arg::app, arg::Text{"id"}, arg::Text{"status"}, arg::Text{"authToken"});
  // The article the till sells a repair under, made with the shop's first
  // repair handed to the till: by whoever takes the repairs in, who may not
  // write the catalogue otherwise.
  t.add("repairs_service_ensure", "contacts", Mode::Sync, reply_repair_service,
        [](App& app, const std::string& token) {
          const auto caller = repairs_access_gate(app, token);
          auto service = repairs::repair_service_ensure(*managed_db(app), db::ProductActor{caller.id, caller.name});
          // Only the call that makes the article has changed the catalogue; a call that finds it
          // already there skips this.
          if (service.created) inventory_update(app);
          // A member of a local is not moved implicitly on return, so without std::move the
          // product would be copied.
          return std::move(service.product);
        },
        arg::app, arg::Text{"authToken"});
  t.add("repairs_take_deposit", "contacts", Mode::Sync, reply_repair_deposit,
        [](App& app, const std::string& window, const std::string& id, double amount,
           const std::string& business_date, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = repairs_access_gate(app, token);
          // Looked up after the gate, so a caller without the right gets the repairs refusal
          // whatever the state of the window. The register comes from the window and the person
          // from the session; the payload has no argument for either.
          const std::string reg = tills::require_bound_register(app, window);
          return repairs::repair_deposit_take(*managed_db(app), id, amount, caller.id, caller.name, reg,
                                              business_date, request_id);
        },
        arg::app, arg::window, arg::Text{"id"}, arg::F64{"amount"}, arg::Text{"businessDate"},
        arg::Text{"authToken"}, arg::OptText{"requestId"});
}

}  // namespace kr::app
