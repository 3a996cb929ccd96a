/*
 * Registers the commands for staff files, attendance, absences and remarks, and defines the
 * manager check that the pay commands share. A handler that takes a token first passes it through
 * one of two gates: require_staff_manager, or require_attendance_permission, which also admits
 * people granted that one permission. Behind the wider gate, pay amounts and private details are
 * blanked or left to the stored values unless the caller is a manager. Clocking oneself in takes a
 * passkey in place of a token. The two commands that create staff files derive the new id from the
 * request id, so that a repeated request finds the first one's file.
 */
#include "app/staff/staff_commands.h"

#include "app/staff/staff_guards.h"

#include "app/auth/auth_context.h"
#include "app/sales/sale_args.h"
#include "db/auth/permissions.h"
#include "db/auth/session_check.h"
#include "db/auth/sign_in.h"
#include "db/auth/signing_secret.h"
#include "db/error.h"
#include "db/staff/absences.h"
#include "db/staff/attendance.h"
#include "db/staff/employee.h"
#include "db/staff/employment_end.h"
#include "db/staff/person_month.h"
#include "db/staff/remarks.h"
#include "db/staff/self_clock.h"
#include "db/staff/staff_account.h"
#include "db/staff/team_overview.h"
#include "db/users/user_accounts.h"
#include "db/users/user_records.h"
#include "db/util/bounds.h"
#include "db/staff/staff_time.h"

namespace kr::app {
namespace {

// The reply of staff_create_linked: an account and the staff file tied to it, returned together so
// that the caller needs no second read.
struct StaffAccountLink {
  users::User user;
  staff::Employee employee;
};

// Joined by hand because the two halves have different writers: the user goes through user_json,
// the employee through append_json. Each yields a complete JSON value, so only the outer braces,
// the keys and the comma are added here.
std::string write_link(const StaffAccountLink& l) {
  std::string out = "{\"user\":" + write_json(users::user_json(l.user)) + ",\"employee\":";
  json::append_json(out, l.employee);
  out += "}";
  return out;
}

inline constexpr Reply<staff::Employee> reply_employee{"reply_employee", &write_record_reply<staff::Employee>};
inline constexpr Reply<std::vector<staff::Employee>> reply_employees{"reply_employees",
                                                                     &write_record_reply<std::vector<staff::Employee>>};
inline constexpr Reply<staff::AttendanceEntry> reply_attendance{"reply_attendance_entry",
                                                                &write_record_reply<staff::AttendanceEntry>};
inline constexpr Reply<std::vector<staff::AttendanceEntry>> reply_attendance_list{
    "reply_attendance_entries", &write_record_reply<std::vector<staff::AttendanceEntry>>};
inline constexpr Reply<staff::SelfClockStatus> reply_self_clock{"reply_self_clock_status",
                                                                &write_record_reply<staff::SelfClockStatus>};
inline constexpr Reply<staff::EmployeeAbsence> reply_absence{"reply_employee_absence",
                                                             &write_record_reply<staff::EmployeeAbsence>};
inline constexpr Reply<std::vector<staff::EmployeeAbsence>> reply_absences{
    "reply_employee_absences", &write_record_reply<std::vector<staff::EmployeeAbsence>>};
inline constexpr Reply<staff::TeamOverview> reply_team{"write_team_overview", &write_record_reply<staff::TeamOverview>};
inline constexpr Reply<staff::StaffRemark> reply_remark{"reply_staff_remark", &write_record_reply<staff::StaffRemark>};
inline constexpr Reply<staff::PersonMonth> reply_person_month{"write_person_month",
                                                              &write_record_reply<staff::PersonMonth>};
inline constexpr Reply<StaffAccountLink> reply_link{"reply_staff_account_link", &write_link};

namespace arg_ {
// These readers build whole records before the handler runs, so the handlers below work on typed
// values.
inline constexpr arg::Record employee{"employee", &staff::read_employee_value};
inline constexpr arg::Record absence{"absence", &staff::read_absence_value};
inline constexpr arg::Record user{"user", &users::read_user_upsert};
inline constexpr arg::Text token{"authToken"};
}  // namespace arg_

// Attendance: managers, and whoever the permissions grant canManageAttendance.
auth::SessionUser require_attendance_permission(App& app, const std::string& token) {
  // `call` has to stay alive while its state is used; the user is returned by value and so may
  // outlive it.
  AuthCall call(app);
  auth::SessionUser u = auth::require_session_user(call.state(), token);
  // Role and granted permissions are both passed, since either can open the gate. Use this check
  // only for what such a person may see or do, and blank the rest as employees_list does.
  if (!auth::has_permission(u.role, u.permissions, auth::perm::kManageAttendance))
    fail("La gestion des pointages n'est pas autorisée");
  return u;
}

// The acting person is built from the session, so a request cannot name somebody else as the
// author of a change.
staff::Actor actor_of(const auth::SessionUser& u) { return {u.id, u.name}; }

void add_employee_rows(CommandTable& t) {
  // `employee` is taken by value because the handler may fill in its id. An id that is already set
  // means an existing file, and the request id then plays no part.
  t.add("employee_save", "staff", Mode::Sync, reply_employee,
        [](App& app, staff::Employee employee, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = require_staff_manager(app, token);
          // A new file saved again after a lost reply keeps the id its
          // request gives it: the second save is the first one's, not a twin
          // file with a pay line of its own.
          if (employee.id.empty() && request_id && !staff::trimmed(*request_id).empty()) {
            require_id(*request_id);
            // Request "a1" gives the file "employee-req-a1" on each try. staff_create_linked
            // builds its ids with the same prefix and looks them up, so the two must change
            // together.
            employee.id = "employee-req-" + *request_id;
          }
          return staff::employee_save_tx(*managed_db(app), employee, caller.id);
        },
        arg::app, arg_::employee, arg_::token, arg::OptText{"requestId"});
  t.add("employees_list", "staff", Mode::Async, reply_employees,
        [](App& app, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          auto list = staff::employees_select(*managed_db(app));
          // The blanking is done on the list just read and not in the database. A file in this
          // reply must not be saved back as it is, since its phone, address and rate may be empty
          // only for this reader.
          if (!auth::is_manager(caller))
            for (auto& e : list) {
              e.phone.clear();
              e.address.clear();
              e.baseRate = 0;
            }
          return list;
        },
        arg::app, arg_::token);
  // Creates an account and its staff file together, or gives an account to a file that has none.
  // An earlier try of the same request is looked for before anything is created.
  t.add("staff_create_linked", "staff", Mode::Sync, reply_link,
        [](App& app, const users::UserUpsert& user, staff::Employee employee, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = require_staff_manager(app, token);
          AuthCall call(app);
          const auth::Bytes secret = auth::auth_signing_secret(call.state());
          // Built ahead of the search because the name and role in this row are what a stored
          // account is compared with.
          const users::NewUserRow row = users::build_user_account(user, secret);
          // A new file goes under its request's id, as employee_save puts
          // it: sent again after a lost reply, the person and the access
          // its first try made are the answer, and no twin file follows.
          std::optional<std::string> new_file_id;
          // With an id given, or without a usable request id, there is no earlier try to look for
          // and `new_file_id` stays empty.
          if (employee.id.empty() && request_id && !staff::trimmed(*request_id).empty()) {
            require_id(*request_id);
            new_file_id = "employee-req-" + *request_id;
            for (const auto& stored : staff::employees_select(call.db())) {
              if (stored.id != *new_file_id) continue;
              // A file saved by employee_save under the same request has no account yet. Its id is
              // taken over, so the creation below works on that file and makes no second one.
              if (!stored.linkedUserId) {
                employee.id = stored.id;  // made without its access first: this gives it
                break;
              }
              // For request "r7" whose file "employee-req-r7" already has an account, the stored
              // pair is the answer if the account's name and role match those asked for. A
              // different name or role, or an account no longer listed, is refused below instead
              // of being taken for a repeat.
              for (const auto& account : users::list_user_rows(call.db()))
                if (account.id == *stored.linkedUserId && account.name == row.user.name &&
                    account.role == row.user.role)
                  return StaffAccountLink{account, stored};
              fail("Cette fiche a déjà un compte lié");
            }
          }
          // Reached only when no earlier try has answered, so a repeated request gets its account
          // back without going through these checks again. They stand before the creation, so a
          // refused code leaves neither an account nor a file.
          users::refuse_passkey_of_earlier_secret(call.db(), secret, user.passkey);
          // The badge code is optional; one that is given goes through the same check as the
          // passkey, under its own label.
          if (row.user.badge_code)
            users::refuse_passkey_of_earlier_secret(call.db(), secret, *row.user.badge_code, {}, "Badge");
          users::User account;
          // Braced initialisers run from left to right, so `account` in the first place would be
          // copied before staff_account_create has filled it. The row's user holds that place
          // until the created account replaces it on the next line.
          StaffAccountLink link{row.user, staff::staff_account_create(call.db(), row, employee, caller.id,
                                                                      new_file_id, &account)};
          link.user = account;
          return link;
        },
        arg::app, arg_::user, arg_::employee, arg_::token, arg::OptText{"requestId"});
  // `last_day` may be absent, and that absence is handed on as such. Managers only, unlike the
  // attendance rows, because it changes the employment itself.
  t.add("employment_end_set", "staff", Mode::Sync, reply_unit,
        [](App& app, const std::string& employee_id, const std::optional<std::string>& last_day,
           const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::employment_end_apply(*managed_db(app), employee_id, last_day, actor_of(caller));
        },
        arg::app, arg::Text{"employeeId"}, arg::OptText{"lastDay"}, arg_::token);
}

void add_attendance_rows(CommandTable& t) {
  // The person clocked in is an argument and the caller is the actor, so the two can differ: a
  // holder of the permission clocks in somebody else here. attendance_self_clock is the way for
  // people to do it themselves.
  t.add("attendance_clock_in", "staff", Mode::Sync, reply_attendance,
        [](App& app, const std::string& employee_id, const std::string& note, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          return staff::attendance_clock_in_write(*managed_db(app), employee_id, note, actor_of(caller));
        },
        arg::app, arg::Text{"employeeId"}, arg::Text{"note"}, arg_::token);
  t.add("attendance_clock_out", "staff", Mode::Sync, reply_attendance,
        [](App& app, const std::string& employee_id, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          return staff::attendance_clock_out_write(*managed_db(app), employee_id, actor_of(caller));
        },
        arg::app, arg::Text{"employeeId"}, arg_::token);
  // Four texts in a row, from "clockIn" to "note", follow the employee. The compiler cannot tell
  // them apart, so the readers must keep the handler's order.
  t.add("attendance_add_past", "staff", Mode::Sync, reply_attendance,
        [](App& app, const std::string& employee_id, const std::string& clock_in, const std::string& clock_out,
           const std::string& reason, const std::string& note, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          return staff::attendance_past_write(*managed_db(app), employee_id, clock_in, clock_out, reason, note,
                                              actor_of(caller));
        },
        arg::app, arg::Text{"employeeId"}, arg::Text{"clockIn"}, arg::Text{"clockOut"}, arg::Text{"reason"},
        arg::Text{"note"}, arg_::token);
  // Names the entry by its own id and not by employee. The clock-out is optional here, where
  // attendance_add_past requires one, so an entry still open can have its start corrected.
  t.add("attendance_correct", "staff", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& clock_in, const std::optional<std::string>& clock_out,
           const std::string& reason, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          staff::attendance_correct_write(*managed_db(app), id, clock_in, clock_out, reason, actor_of(caller));
        },
        arg::app, arg::Text{"id"}, arg::Text{"clockIn"}, arg::OptText{"clockOut"}, arg::Text{"reason"}, arg_::token);
  t.add("attendance_list", "staff", Mode::Async, reply_attendance_list,
        [](App& app, const std::string& token) {
          require_attendance_permission(app, token);
          return staff::attendance_recent_select(*managed_db(app), 250);
        },
        arg::app, arg_::token);
  // The passkey is the caller's identity: it goes through the sign-in's
  // limiter (the same count as the window's sign-ins), and off the
  // one-at-a-time lane, so guessing holds up no till.
  t.add("attendance_self_clock", "staff", Mode::Async, reply_self_clock,
        [](App& app, const std::string& window, const std::string& passkey, const std::optional<std::string>& action) {
          // Three steps in a fixed order: the passkey finds the person, a seeded one is refused,
          // and only then is the clock touched. `call` stays alive throughout because its database
          // is used at the end.
          AuthCall call(app);
          const auto found = window_sign_in(app, call, window, passkey);
          // A code still as the seed list gave it is printed in every manual:
          // it clocks nobody in until its owner has chosen their own.
          if (found.passkey_seeded) fail(std::string(auth::kChooseNewPasskey));
          // The id and name come from the sign-in just made, never from the request, so a passkey
          // clocks its own holder and nobody else. A missing `action` is passed on as missing.
          return staff::attendance_self_clock_run(call.db(), found.user.id, found.user.name, action);
        },
        arg::app, arg::window, arg::Text{"passkey"}, arg::OptText{"action"});
  // Takes no token, so a window can ask whether to offer the self clock before anyone has signed
  // in. It answers only yes or no.
  t.add("attendance_self_clock_available", "staff", Mode::Sync, reply_bool,
        [](App& app) { return staff::self_clock_available(*managed_db(app)); }, arg::app);
}

void add_absence_and_view_rows(CommandTable& t) {
  // `absence` is taken by value because the handler overwrites `paid` and `deduction` when the
  // caller is not a manager. A manager's own figures go to the database as sent.
  t.add("employee_absence_save", "staff", Mode::Sync, reply_absence,
        [](App& app, staff::EmployeeAbsence absence, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          auto& db = *managed_db(app);
          const bool manager = auth::is_manager(caller);
          // The amount kept off a pay is the manager's matter: anyone else's
          // save stores the default and is never shown an amount, and leaves
          // whether the day is paid as it stands (unpaid for a new absence),
          // since paid leave keeps nothing off the pay.
          if (!manager) {
            // Nor does anyone else move a manager's amount to another person:
            // it would leave the first without the absence and charge the
            // second with an amount worked out from another pay, or none.
            const auto stored_for = staff::absence_stored_employee(db, absence.id);
            // A new absence has no stored employee, so this test concerns existing ones only. If
            // an absence is stored for one person and a non-manager sends it with another's id,
            // the save stops here with nothing written.
            if (stored_for && *stored_for != absence.employeeId)
              fail("Seul le responsable peut reporter une absence sur un autre employé");
            // Set before the deduction is worked out, because absence_default_deduction receives
            // the whole record and should see the stored flag and not the one sent. For a new
            // absence sent with `paid` true by a non-manager, the flag becomes false.
            absence.paid = staff::absence_stored_paid(db, absence.id).value_or(false);
            absence.deduction = staff::absence_default_deduction(db, absence);
          }
          auto saved = staff::employee_absence_upsert(db, absence, actor_of(caller));
          // Only the reply is blanked: the amount worked out above has already been stored, and a
          // manager will see it.
          if (!manager) saved.deduction = 0;
          return saved;
        },
        arg::app, arg_::absence, arg_::token);
  t.add("employee_absences_list", "staff", Mode::Async, reply_absences,
        [](App& app, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          auto list = staff::employee_absences_select(*managed_db(app));
          // The 0 hides the amount and does not mean that nothing is kept off; the `paid` flag
          // still goes out as stored.
          if (!auth::is_manager(caller))
            for (auto& a : list) a.deduction = 0;
          return list;
        },
        arg::app, arg_::token);
  t.add("team_overview", "staff", Mode::Async, reply_team,
        [](App& app, const std::string& token) {
          require_attendance_permission(app, token);
          return staff::team_overview_load(*managed_db(app));
        },
        arg::app, arg_::token);
  t.add("person_month", "staff", Mode::Async, reply_person_month,
        [](App& app, const std::string& employee_id, const std::string& month, const std::string& token) {
          const auto caller = require_attendance_permission(app, token);
          // Here the manager flag goes into the loader and nothing is blanked afterwards, so what
          // a non-manager may see of the month has to be settled there.
          return staff::person_month_load(*managed_db(app), employee_id, month, auth::is_manager(caller));
        },
        arg::app, arg::Text{"employeeId"}, arg::Text{"month"}, arg_::token);
  // Remarks are for managers both to add and to delete, though the views around them open with the
  // attendance permission. The request id is passed on for the insert to use.
  t.add("staff_remark_add", "staff", Mode::Sync, reply_remark,
        [](App& app, const std::string& employee_id, const std::string& day, const std::string& body,
           const std::string& token, const std::optional<std::string>& request_id) {
          const auto caller = require_staff_manager(app, token);
          return staff::staff_remark_insert(*managed_db(app), employee_id, day, body, actor_of(caller), request_id);
        },
        arg::app, arg::Text{"employeeId"}, arg::Text{"day"}, arg::Text{"body"}, arg_::token,
        arg::OptText{"requestId"});
  t.add("staff_remark_delete", "staff", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::staff_remark_remove(*managed_db(app), id, actor_of(caller));
        },
        arg::app, arg::Text{"id"}, arg_::token);
}

}  // namespace

// Shared with the pay commands. The session is looked up anew at each call and no result is kept
// here. The user comes back so that a handler can name the author of its write; handlers that only
// read may drop it.
auth::SessionUser require_staff_manager(App& app, const std::string& token) {
  AuthCall call(app);
  auth::SessionUser u = auth::require_session_user(call.state(), token);
  if (!auth::is_manager(u)) fail("La gestion du personnel est réservée au responsable");
  return u;
}

// The three groups are reached only from here: a new row belongs in one of them, and a new group
// needs its own call or its commands are never registered.
void add_staff_commands(CommandTable& table) {
  add_employee_rows(table);
  add_attendance_rows(table);
  add_absence_and_view_rows(table);
}

}  // namespace kr::app
