/*
 * Tables that pair JSON keys with record members at compile time, so that records are written from
 * data and not by code of their own. The handover reply nests a handover record and sends its
 * session through a dedicated codec, because that member can hold one of two session types or
 * nothing; the summaries and the cash location are flat tables. Keys are string literals, so
 * renaming a member leaves its JSON key as it was, while a member added to a record stays out of
 * its table until it is listed here.
 */
#pragma once
// Writing handovers, the handover reply, the treasury and register cash
// summaries and cash locations; never read back.
#include "db/cash/cash_json.h"
#include "db/cash/handover_records.h"
#include "db/json/record.h"

template <>
struct kr::json::Schema<kr::cash::PendingHandover> {
  using R = kr::cash::PendingHandover;
  static constexpr std::string_view name = "PendingHandover";
  // The array's type and length are deduced from the list, so every entry must have the same type
  // whatever its member holds: text, a double or an optional.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::fromSessionId>("fromSessionId"),
      field<&R::registerId>("registerId"),
      field<&R::businessDate>("businessDate"),
      field<&R::createdAt>("createdAt"),
      field<&R::createdBy>("createdBy"),
      field<&R::fromUserName>("fromUserName"),
      field<&R::offeredAmount>("offeredAmount"),
      field<&R::recountedAmount>("recountedAmount"),
      field<&R::status>("status"),
      field<&R::managerResolutionAmount>("managerResolutionAmount"),
      field<&R::toSessionId>("toSessionId"),
      field<&R::resolvedAt>("resolvedAt"),
      field<&R::resolvedBy>("resolvedBy"),
      field<&R::resolutionNote>("resolutionNote"),
      field<&R::claimedByUserId>("claimedByUserId"),
      field<&R::claimedByUserName>("claimedByUserName"),
  };
};

namespace kr::json {

// No session, the caller's view or the stored form.
struct HandoverSessionCodec {
  using T = std::variant<std::monostate, kr::cash::WorkSessionView, kr::cash::WorkSession>;
  // Only written; the field table still takes the readers' addresses.
  [[noreturn]] static T from_value(const nlohmann::json& v) { fail(type_message(v, "a record that is only written")); }
  [[noreturn]] static T from_text(TextReader& t) { t.fail_invalid_type("a record that is only written"); }
  static void write(std::string& out, const T& s) {
    // get_if gives null when the variant holds another alternative, so the chain tries the view,
    // then the stored form, and an empty session ends as JSON null.
    if (const auto* view = std::get_if<kr::cash::WorkSessionView>(&s)) append_json(out, *view);
    else if (const auto* stored = std::get_if<kr::cash::WorkSession>(&s)) append_json(out, *stored);
    else write_null(out);
  }
};

}  // namespace kr::json

template <>
struct kr::json::Schema<kr::cash::HandoverReply> {
  using R = kr::cash::HandoverReply;
  static constexpr std::string_view name = "HandoverReply";
  // The session names its codec explicitly; the other two fields rely on the default for their
  // type.
  static constexpr std::array fields = {
      field<&R::handover>("handover"),
      field<&R::session, kr::json::HandoverSessionCodec>("session"),
      field<&R::requiresManager>("requiresManager"),
  };
};

// Most figures are optionals in the record, so a withheld amount stays distinct from a real zero:
// deposits without a value is not the same as deposits of 0.
template <>
struct kr::json::Schema<kr::cash::TreasurySummary> {
  using R = kr::cash::TreasurySummary;
  static constexpr std::string_view name = "TreasurySummary";
  static constexpr std::array fields = {
      field<&R::businessDate>("businessDate"),
      field<&R::openingFloat>("openingFloat"),
      field<&R::salesRevenue>("salesRevenue"),
      field<&R::cashSalesIn>("cashSalesIn"),
      field<&R::deposits>("deposits"),
      field<&R::withdrawals>("withdrawals"),
      field<&R::returns>("returns"),
      field<&R::nonCashReturns>("nonCashReturns"),
      field<&R::netSales>("netSales"),
      field<&R::movementCount>("movementCount"),
      field<&R::saleCount>("saleCount"),
      field<&R::theoreticalExpected>("theoreticalExpected"),
      field<&R::custodyExpected>("custodyExpected"),
      field<&R::handoverAdjustment>("handoverAdjustment"),
      field<&R::counted>("counted"),
      field<&R::totalVariance>("totalVariance"),
      field<&R::openingFloatInferred>("openingFloatInferred"),
  };
};

template <>
struct kr::json::Schema<kr::cash::RegisterCashSummary> {
  using R = kr::cash::RegisterCashSummary;
  static constexpr std::string_view name = "RegisterCashSummary";
  // Nothing in this record is optional: a figure that was never set goes out as its default, 0.
  // Two entries share a line here, and their order runs left to right.
  static constexpr std::array fields = {
      field<&R::shiftId>("shiftId"),         field<&R::businessDate>("businessDate"),
      field<&R::openingFloat>("openingFloat"), field<&R::salesIn>("salesIn"),
      field<&R::deposits>("deposits"),       field<&R::withdrawals>("withdrawals"),
      field<&R::returns>("returns"),         field<&R::expectedBalance>("expectedBalance"),
      field<&R::movementCount>("movementCount"),
  };
};

template <>
struct kr::json::Schema<kr::cash::CashLocation> {
  using R = kr::cash::CashLocation;
  static constexpr std::string_view name = "CashLocation";
  // The kind goes out as the plain text it holds, with no check here against the known kinds.
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::kind>("kind"),
      field<&R::name>("name"),
      field<&R::archivedAt>("archivedAt"),
      field<&R::balance>("balance"),
  };
};
