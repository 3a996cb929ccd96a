/*
 * Registers the pay commands: whole periods first, then monthly pay, then advances and staff
 * payments. Each row gives a command's name, group and mode, the writer of its reply, a handler,
 * and the readers of its arguments. Control runs the same way through each handler:
 * require_staff_manager turns the token into the caller or stops the command, and only then does a
 * function of the staff database do the work. Who acts is taken from that session and not from an
 * argument. Nothing is kept here between calls.
 */
#include "app/staff/payroll_commands.h"

#include "app/sales/sale_args.h"
#include "app/staff/staff_guards.h"
#include "app/tills/window_bindings.h"
#include "db/staff/payroll_pay.h"
#include "db/staff/payroll_periods.h"
#include "db/staff/payroll_records.h"
#include "db/staff/pay_lines.h"
#include "db/staff/pay_month.h"

namespace kr::app {
namespace {

// A reply's type has to agree with what the handler returns: the list of periods uses the vector
// form, a single created or recalculated period this one.
inline constexpr Reply<staff::PayrollPeriod> reply_payroll_period{"reply_payroll_period",
                                                                  &write_record_reply<staff::PayrollPeriod>};
inline constexpr Reply<std::vector<staff::PayrollPeriod>> reply_payroll_periods{
    "reply_payroll_periods", &write_record_reply<std::vector<staff::PayrollPeriod>>};
inline constexpr Reply<staff::PayMonth> reply_pay_month{"reply_pay_month", &write_record_reply<staff::PayMonth>};
// A bare decimal such as 4 is already valid JSON, so a count needs no record writer.
std::string write_count(const std::int64_t& n) { return std::to_string(n); }
inline constexpr Reply<std::int64_t> reply_count{"reply_count", &write_count};
inline constexpr Reply<staff::StaffPayment> reply_staff_payment{"reply_staff_payment",
                                                                &write_record_reply<staff::StaffPayment>};
inline constexpr Reply<std::vector<staff::StaffPayment>> reply_staff_payments{
    "reply_staff_payments", &write_record_reply<std::vector<staff::StaffPayment>>};
inline constexpr Reply<staff::PayLineFacts> reply_pay_line_facts{"reply_pay_line_facts",
                                                                 &write_record_reply<staff::PayLineFacts>};

namespace arg_ {
// The line is read as one record, so the handler receives a finished staff::PayrollEntry and not
// loose fields.
inline constexpr arg::Record entry{"entry", &staff::read_payroll_entry_value};
// Shared by the rows below, so the token goes by a single argument name in all of them.
inline constexpr arg::Text token{"authToken"};
inline constexpr arg::Text id{"id"};
}  // namespace arg_

// For the functions that take the id and the name together; the others are given caller.id alone.
staff::Actor actor_of(const auth::SessionUser& u) { return {u.id, u.name}; }

}  // namespace

void add_payroll_period_commands(CommandTable& t) {
  // The readers listed after the handler fill its parameters in order, arg::app first. A parameter
  // added, moved or removed must be changed in both lists; two neighbours of the same type can be
  // swapped without a compile error.
  t.add("payroll_periods_list", "payroll", Mode::Async, reply_payroll_periods,
        [](App& app, const std::string& token) {
          // The returned user is dropped because the select takes no caller, but the call is still
          // the access check and has to come before the database is read.
          require_staff_manager(app, token);
          return staff::payroll_periods_select(*managed_db(app));
        },
        arg::app, arg_::token);
  // Both dates are plain text side by side, so "startDate" must stay ahead of "endDate". They are
  // handed on as received.
  t.add("payroll_period_create", "payroll", Mode::Sync, reply_payroll_period,
        [](App& app, const std::string& start, const std::string& end, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          return staff::payroll_period_create_write(*managed_db(app), start, end, caller.id);
        },
        arg::app, arg::Text{"startDate"}, arg::Text{"endDate"}, arg_::token);
  // Replies with the period, as creating one does, so the caller gets the new figures at once; the
  // edit, deletion, approval and reopening below reply with no record.
  t.add("payroll_draft_recalculate", "payroll", Mode::Sync, reply_payroll_period,
        [](App& app, const std::string& id, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          return staff::payroll_draft_recalculate_write(*managed_db(app), id, caller.id);
        },
        arg::app, arg_::id, arg_::token);
  // The period is named by its own argument, apart from the line, and the write receives both.
  t.add("payroll_entry_update", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& period_id, const staff::PayrollEntry& entry, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::payroll_entry_update_write(*managed_db(app), period_id, entry, caller.id);
        },
        arg::app, arg::Text{"periodId"}, arg_::entry, arg_::token);
  t.add("payroll_draft_delete", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::payroll_draft_delete_write(*managed_db(app), id, caller.id);
        },
        arg::app, arg_::id, arg_::token);
  // Approving hands on the actor, while reopening below hands on the id alone.
  t.add("payroll_period_approve", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::payroll_period_approve_write(*managed_db(app), id, actor_of(caller));
        },
        arg::app, arg_::id, arg_::token);
  t.add("payroll_period_reopen", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::payroll_period_reopen_write(*managed_db(app), id, caller.id);
        },
        arg::app, arg_::id, arg_::token);
  // Takes a location but no expected amount, unlike pay_line_pay and pay_month_pay_due, which both
  // pass one on.
  t.add("payroll_period_pay", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& id, const std::string& location_id, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::payroll_period_pay_write(*managed_db(app), id, location_id, actor_of(caller));
        },
        arg::app, arg_::id, arg::Text{"locationId"}, arg_::token);

  // Monthly pay.
  t.add("pay_month_open", "payroll", Mode::Async, reply_pay_month,
        [](App& app, const std::string& month, const std::optional<bool>& prepare, const std::string& token) {
          // The caller is needed even for a plain look at a month, because the same function
          // prepares it when `prepare` is true. The row is Async all the same, so opening a month
          // does not occupy the one-at-a-time lane.
          const auto caller = require_staff_manager(app, token);
          // Left out or null: an ended month is read, not prepared.
          return staff::pay_month_open_tx(*managed_db(app), month, prepare.value_or(false), caller.id);
        },
        arg::app, arg::Text{"month"}, arg::OptBool{"prepare"}, arg_::token);
  // A pay line has no id of its own in these commands: the period and the employee together name
  // it, here and in the pay_line rows below.
  t.add("pay_line_facts", "payroll", Mode::Async, reply_pay_line_facts,
        [](App& app, const std::string& period_id, const std::string& employee_id, const std::string& token) {
          require_staff_manager(app, token);
          return staff::pay_line_facts_tx(*managed_db(app), period_id, employee_id);
        },
        arg::app, arg::Text{"periodId"}, arg::Text{"employeeId"}, arg_::token);
  // `expected` is the sender's figure and reaches the payment function unchanged, beside the ids
  // that name the line. The payment made is the reply.
  t.add("pay_line_pay", "payroll", Mode::Sync, reply_staff_payment,
        [](App& app, const std::string& period_id, const std::string& employee_id, const std::string& location_id,
           double expected, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          return staff::pay_line_pay_tx(*managed_db(app), period_id, employee_id, location_id, expected,
                                        actor_of(caller));
        },
        arg::app, arg::Text{"periodId"}, arg::Text{"employeeId"}, arg::Text{"locationId"}, arg::F64{"expected"},
        arg_::token);
  // Works on a month and not on one line, so it takes no employee and replies with a number, such
  // as 4, where pay_line_pay replies with the payment itself.
  t.add("pay_month_pay_due", "payroll", Mode::Sync, reply_count,
        [](App& app, const std::string& month, const std::string& location_id, double expected,
           const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          return staff::pay_month_pay_due_tx(*managed_db(app), month, location_id, expected, actor_of(caller));
        },
        arg::app, arg::Text{"month"}, arg::Text{"locationId"}, arg::F64{"expected"}, arg_::token);
  // Allowances and extra deductions are neighbouring numbers of one type. Were their two readers
  // swapped, the code would still compile, and 50 meant as an allowance would arrive as a
  // deduction of 50.
  t.add("pay_line_adjust", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& period_id, const std::string& employee_id, double allowances,
           double extra, const std::string& note, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::pay_line_adjust_tx(*managed_db(app), period_id, employee_id, allowances, extra, note, caller.id);
        },
        arg::app, arg::Text{"periodId"}, arg::Text{"employeeId"}, arg::F64{"allowances"},
        arg::F64{"extraDeductions"}, arg::Text{"note"}, arg_::token);
  // One amount and a note, where pay_line_adjust takes two amounts; this one also hands on the
  // caller's name and not only the id.
  t.add("pay_line_decide", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& period_id, const std::string& employee_id, double amount,
           const std::string& note, const std::string& token) {
          const auto caller = require_staff_manager(app, token);
          staff::pay_line_decide_tx(*managed_db(app), period_id, employee_id, amount, note, actor_of(caller));
        },
        arg::app, arg::Text{"periodId"}, arg::Text{"employeeId"}, arg::F64{"amount"}, arg::Text{"note"},
        arg_::token);

  // Advances and staff payments.
  t.add("staff_advance_give", "payroll", Mode::Sync, reply_staff_payment,
        [](App& app, const std::string& window, const std::string& employee_id, double amount,
           const std::string& source, const std::string& note, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = require_staff_manager(app, token);
          std::optional<std::string> reg;
          // Only the "drawer" source asks for the window's register, so an advance from another
          // source does not depend on the window having one. The lookup comes before the write: if
          // it fails, no advance has been recorded.
          if (source == "drawer") reg = tills::require_bound_register(app, window);
          // An absent request id is passed on as absent, not as empty text, so the two remain
          // distinct for the function that receives it.
          return staff::staff_advance_give_tx(*managed_db(app), employee_id, amount, source, reg, note,
                                              actor_of(caller), request_id);
        },
        arg::app, arg::window, arg::Text{"employeeId"}, arg::F64{"amount"}, arg::Text{"source"},
        arg::Text{"note"}, arg_::token, arg::OptText{"requestId"});
  // The payment is named by its own id, so neither the employee nor the period is asked for; the
  // reason travels with it.
  t.add("staff_payment_cancel", "payroll", Mode::Sync, reply_unit,
        [](App& app, const std::string& payment_id, const std::string& reason, const std::string& token,
           const std::optional<std::string>& request_id) {
          const auto caller = require_staff_manager(app, token);
          staff::staff_payment_cancel_tx(*managed_db(app), payment_id, reason, actor_of(caller), request_id);
        },
        arg::app, arg::Text{"paymentId"}, arg::Text{"reason"}, arg_::token, arg::OptText{"requestId"});
  // Bounded by two texts, `from` and `to`, and not by employee, so one call covers the payments of
  // all staff.
  t.add("staff_payments_list", "payroll", Mode::Async, reply_staff_payments,
        [](App& app, const std::string& from, const std::string& to, const std::string& token) {
          require_staff_manager(app, token);
          return staff::staff_payments_list_tx(*managed_db(app), from, to);
        },
        arg::app, arg::Text{"from"}, arg::Text{"to"}, arg_::token);
}

}  // namespace kr::app
