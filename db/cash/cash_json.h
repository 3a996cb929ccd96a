/*
 * Maps each cash record to JSON through a Schema specialisation: a table that pairs a member
 * pointer with its key, its aliases and a rule for a missing value. The readers declared at the
 * end are driven by these tables. The order of a table is part of the format, since arrays are
 * read by position. A specialisation has to be visible before its type is first read or written.
 */
#pragma once
// The JSON form of the cash cycle's records. Readers take an object (keys
// exact, the snake_case aliases of the table below) or an array of the values
// in field order; writers emit every key, absent values as null.
#include <string>
#include <string_view>

#include "db/cash/cash_records.h"
#include "db/json/record.h"

// Inserting or moving a field shifts the later positions of the array form, so existing arrays
// would be read into the wrong members. Renaming a member only needs the pointer changed; the
// quoted key is what existing JSON relies on.
template <>
struct kr::json::Schema<kr::cash::WorkSession> {
  using R = kr::cash::WorkSession;
  static constexpr std::string_view name = "WorkSession";
  // An object without businessDate, salesTotal or expectedCash still reads, because these carry
  // Absent::Keep.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::userId>("userId", {.aliases = {"user_id"}}),
      field<&R::userName>("userName", {.aliases = {"user_name"}}),
      field<&R::registerId>("registerId", {.aliases = {"register_id"}}),
      field<&R::businessDate>("businessDate", {.absent = Absent::Keep, .aliases = {"business_date"}}),
      field<&R::startTime>("startTime", {.aliases = {"start_time"}}),
      field<&R::endTime>("endTime", {.aliases = {"end_time"}}),
      field<&R::salesTotal>("salesTotal", {.absent = Absent::Keep, .aliases = {"sales_total"}}),
      field<&R::expectedCash>("expectedCash", {.absent = Absent::Keep, .aliases = {"expected_cash"}}),
      field<&R::openingCash>("openingCash", {.aliases = {"opening_cash"}}),
      field<&R::actualCash>("actualCash", {.aliases = {"actual_cash"}}),
      field<&R::variance>("variance"),
      field<&R::note>("note"),
      field<&R::closedByUserId>("closedByUserId", {.aliases = {"closed_by_user_id"}}),
      field<&R::status>("status"),
      field<&R::handoverAmount>("handoverAmount", {.aliases = {"handover_amount"}}),
      field<&R::handedOverToSessionId>("handedOverToSessionId", {.aliases = {"handed_over_to_session_id"}}),
      field<&R::handedOverFromSessionId>("handedOverFromSessionId", {.aliases = {"handed_over_from_session_id"}}),
  };
};

// The caller's view: the same keys, the two amounts written as null when
// withheld. Only written.
template <>
struct kr::json::Schema<kr::cash::WorkSessionView> {
  using R = kr::cash::WorkSessionView;
  static constexpr std::string_view name = "WorkSession";
  // Holds the same keys in the same order as the WorkSession table; a field added there has to be
  // added here too, or the caller's view lacks it. Aliases are left out because they matter only
  // when reading.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::userId>("userId"),
      field<&R::userName>("userName"),
      field<&R::registerId>("registerId"),
      field<&R::businessDate>("businessDate"),
      field<&R::startTime>("startTime"),
      field<&R::endTime>("endTime"),
      field<&R::salesTotal>("salesTotal"),
      field<&R::expectedCash>("expectedCash"),
      field<&R::openingCash>("openingCash"),
      field<&R::actualCash>("actualCash"),
      field<&R::variance>("variance"),
      field<&R::note>("note"),
      field<&R::closedByUserId>("closedByUserId"),
      field<&R::status>("status"),
      field<&R::handoverAmount>("handoverAmount"),
      field<&R::handedOverToSessionId>("handedOverToSessionId"),
      field<&R::handedOverFromSessionId>("handedOverFromSessionId"),
  };
};

// One table serves both the cash_create argument and the stored text, so a change made for one
// reaches the other. The fields follow the column order of cash_movement_upsert, but nothing ties
// them together: a new field needs its column and its bound value there to be saved.
template <>
struct kr::json::Schema<kr::cash::CashMovement> {
  using R = kr::cash::CashMovement;
  static constexpr std::string_view name = "CashMovement";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::type>("type"),
      field<&R::amount>("amount"),
      field<&R::timestamp>("timestamp"),
      field<&R::note>("note"),
      field<&R::userId>("userId", {.aliases = {"user_id"}}),
      field<&R::userName>("userName", {.aliases = {"user_name"}}),
      field<&R::registerId>("registerId", {.aliases = {"register_id"}}),
      field<&R::businessDate>("businessDate", {.aliases = {"business_date"}}),
      field<&R::sessionId>("sessionId", {.aliases = {"session_id"}}),
      field<&R::shiftId>("shiftId", {.aliases = {"shift_id"}}),
      field<&R::sourceId>("sourceId", {.aliases = {"source_id"}}),
  };
};

// KeepInObject is the narrower rule: the value may be missing from an object but not from an
// array. A shift still open can thus come as an object without closedAt, closingBalance and notes,
// while in an array these need their places, the seventh, tenth and thirteenth.
template <>
struct kr::json::Schema<kr::cash::RegisterShift> {
  using R = kr::cash::RegisterShift;
  static constexpr std::string_view name = "RegisterShift";
  // In the array form only businessDate, totalSales and totalVariance may
  // be missing; notes comes last, so only a full array reads.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::registerId>("registerId", {.aliases = {"register_id"}}),
      field<&R::businessDate>("businessDate", {.absent = Absent::Keep, .aliases = {"business_date"}}),
      field<&R::openedByUserId>("openedByUserId", {.aliases = {"opened_by_user_id"}}),
      field<&R::openedByUserName>("openedByUserName", {.aliases = {"opened_by_user_name"}}),
      field<&R::openedAt>("openedAt", {.aliases = {"opened_at"}}),
      field<&R::closedAt>("closedAt", {.absent = Absent::KeepInObject, .aliases = {"closed_at"}}),
      field<&R::status>("status"),
      field<&R::openingFloat>("openingFloat", {.aliases = {"opening_float"}}),
      field<&R::closingBalance>("closingBalance", {.absent = Absent::KeepInObject, .aliases = {"closing_balance"}}),
      field<&R::totalSales>("totalSales", {.absent = Absent::Keep, .aliases = {"total_sales"}}),
      field<&R::totalVariance>("totalVariance", {.absent = Absent::Keep, .aliases = {"total_variance"}}),
      field<&R::notes>("notes", {.absent = Absent::KeepInObject}),
  };
};

// There are no aliases here: a key such as from_location is not taken for fromLocation. Only
// closureId is marked as one an object may leave out.
template <>
struct kr::json::Schema<kr::cash::CashTransfer> {
  using R = kr::cash::CashTransfer;
  static constexpr std::string_view name = "CashTransfer";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::fromLocation>("fromLocation"),
      field<&R::toLocation>("toLocation"),
      field<&R::amount>("amount"),
      field<&R::actorId>("actorId"),
      field<&R::actorName>("actorName"),
      field<&R::occurredAt>("occurredAt"),
      field<&R::closureId>("closureId", {.absent = Absent::KeepInObject}),
      field<&R::note>("note"),
  };
};

// Has no aliases either. As an array it is the register, the date, the shift and the session, in
// that order.
template <>
struct kr::json::Schema<kr::cash::TreasuryScope> {
  using R = kr::cash::TreasuryScope;
  static constexpr std::string_view name = "TreasuryScope";
  static constexpr std::array fields = {
      field<&R::registerId>("registerId"),
      field<&R::businessDate>("businessDate"),
      field<&R::shiftId>("shiftId"),
      field<&R::sessionId>("sessionId"),
  };
};

namespace kr::cash {

// Command arguments: `movement` of cash_create, `transfer` of
// cash_transfer_create, `scope` of treasury_summary_get.
CashMovement read_cash_movement_value(const nlohmann::json& value);
CashTransfer read_cash_transfer_value(const nlohmann::json& value);
TreasuryScope read_treasury_scope_value(const nlohmann::json& value);

// The older application's stores, from JSON text.
WorkSession read_work_session_text(std::string_view text);
// Goes through the same table as read_cash_movement_value; only the input differs, JSON text here
// and a parsed value there.
CashMovement read_cash_movement_text(std::string_view text);
RegisterShift read_register_shift_text(std::string_view text);

}  // namespace kr::cash
