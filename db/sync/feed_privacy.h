#pragma once
// What of the shop's rows may travel to a phone or another till, through the
// change feed and the snapshot alike. Secrets never leave the PC (passkeys,
// badges, the server's signing secret and every other secret setting, sealed
// values), nor do the private tables, nor staff pay and personal details,
// which no phone screen needs.
#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kr::db {

// Tables whose changes give no record at all (the cursor moves past them):
// the private tables of the journal and the staff pay tables.
bool feed_table_withheld(std::string_view table);

// Staff pay: periods, pay lines, advances and salary payments.
inline constexpr std::array<std::string_view, 3> kStaffPayTables = {"payroll_periods", "payroll_entries",
                                                                    "staff_payments"};

// Employee columns that stay on the PC, with the blank value that replaces
// them (text '' or the number 0).
struct BlankedColumn {
  std::string_view name;
  bool number;
};
inline constexpr std::array<BlankedColumn, 3> kEmployeePrivateColumns = {
    BlankedColumn{"phone", false}, BlankedColumn{"address", false}, BlankedColumn{"base_rate", true}};

// A settings row that must not leave the PC: a secret key, or a value that
// holds a sealed secret anywhere inside it.
bool secret_setting(std::string_view key, std::string_view value_json);

// Filters one row read for `table` (an object of its columns): blanks the
// users' passkeys and badges and the employees' private columns; false when
// the row is withheld (a secret setting).
bool feed_row_filter(std::string_view table, nlohmann::json& row);

}  // namespace kr::db
