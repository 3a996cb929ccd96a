#pragma once
// What of the shop's rows may travel to a phone or another till. This is the
// one rule: the change feed's pages, the snapshot and the LAN event feeds
// all read it, so nothing private can leave by one path that another keeps.
//
// Never leaving the PC: secrets (passkeys, badges, the server's signing
// secret and every other secret setting, sealed values); the private tables
// of the journal and per-device state; and staff pay and personal details,
// which no phone screen needs: pay months, pay lines, staff payments
// (salaries and advances), staff remarks, absences and their deductions,
// the expenses payroll wrote, the drawer movements of those expenses, the
// bank lines' matches to their journals and their copies in a final
// period's list of expenses,
// and the employees' pay, contact data and notes.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kr::db {

class Connection;
class SqliteConnection;

// Staff pay and personal records, whole tables. Children come before the
// tables they reference, so deleting in this order never trips a key.
inline constexpr std::array<std::string_view, 5> kStaffPrivateTables = {
    "payroll_entries", "staff_payments", "payroll_periods", "staff_remarks", "employee_absences"};

// Tables whose changes give no record at all (the cursor moves past them):
// the private tables of the journal and the staff private tables.
bool feed_table_withheld(std::string_view table);

// Tables a snapshot holds no row of: the staff private tables, the journal,
// per-device and per-till state, print jobs, the PC's own events and the
// replies it keeps for writes sent again (which may repeat a pay amount).
bool snapshot_table_emptied(std::string_view table);

// Columns that stay on the PC, with the blank value that replaces them
// (text '', the number 0, or NULL).
struct BlankedColumn {
  std::string_view name;
  bool number;
  bool null = false;
};
inline constexpr std::array<BlankedColumn, 3> kEmployeePrivateColumns = {
    BlankedColumn{"phone", false}, BlankedColumn{"address", false}, BlankedColumn{"base_rate", true}};
// What a manager wrote of a person's day (a note on a clock-in, why a past
// hour was entered, why one was corrected): the times travel, the words do
// not.
inline constexpr std::array<BlankedColumn, 2> kAttendancePrivateColumns = {BlankedColumn{"note", false},
                                                                           BlankedColumn{"past_reason", false, true}};
inline constexpr std::array<BlankedColumn, 1> kAttendanceCorrectionPrivateColumns = {BlankedColumn{"reason", false}};
// The blanked columns of `table`; none for most.
std::span<const BlankedColumn> private_columns_of(std::string_view table);

// Whether a drawer movement is that of a pay expense (a salary, an advance)
// or of its reversal, by its id, its source and its note: the rule that
// keeps those movements off the phones.
bool pay_cash_movement(std::string_view id, std::string_view source_id, std::string_view note);
// What such a movement shows, in place of its note, to a reader who may not
// see pay: a pay-out among the others, its amount kept.
inline constexpr std::string_view kPayOutShown = "Dépense";

// A settings row that must not leave the PC: a secret key, or a value that
// holds a sealed secret anywhere inside it.
bool secret_setting(std::string_view key, std::string_view value_json);

// Filters one row read for `table` (an object of its columns): blanks the
// users' passkeys and badges and the employees' private columns; false when
// the row is withheld (a secret setting, an expense payroll wrote or its
// drawer movement).
bool feed_row_filter(std::string_view table, nlohmann::json& row);

// False for domain events a device is not told of: those of pay, advances,
// remarks and absences (their ids alone say who was paid when).
bool feed_event_shown(std::string_view domain, std::string_view action);

// The newest event feed_event_shown lets a device see (0 when none): the
// last cursor a till following the feed can hold.
std::int64_t newest_shown_event_cursor(Connection& c);

// Removes what must not leave the PC from a snapshot file, on a connection
// to that file (never the shop's): the journal's triggers, the emptied
// tables, passkeys and badges, secret settings, the expenses and drawer
// movements of payroll (with their attachments) and employees' private
// details. Runs with key checks off, since whole families of rows go
// together. Deleted content is overwritten in the file.
void snapshot_strip_private(SqliteConnection& c);

// The rows' part of that strip, on the copy the connection knows as `schema`,
// inside the caller's transaction: for a copy whose triggers are not made yet
// and whose key checks are off, with deleted content overwritten.
void snapshot_strip_private_rows(SqliteConnection& c, std::string_view schema);

}  // namespace kr::db
