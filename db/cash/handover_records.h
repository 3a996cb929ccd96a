#pragma once
// What the cash side replies about drawers handed over between cashiers and
// about the cash position of a register, a shift, a session or a day. Only
// written.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "db/cash/cash_records.h"

namespace kr::cash {

struct PendingHandover {
  std::string id;
  std::string fromSessionId;
  std::string registerId;
  std::string businessDate;
  std::string createdAt;
  std::string createdBy;
  std::string fromUserName;
  double offeredAmount = 0;
  std::optional<double> recountedAmount;
  std::string status;
  std::optional<double> managerResolutionAmount;
  std::optional<std::string> toSessionId;
  std::optional<std::string> resolvedAt;
  std::optional<std::string> resolvedBy;
  std::optional<std::string> resolutionNote;
  std::optional<std::string> claimedByUserId;
  std::optional<std::string> claimedByUserName;
  bool operator==(const PendingHandover&) const = default;
};

// Reply of handover_respond (the caller's view of the session) and of
// handover_manager_resolve (the stored form).
struct HandoverReply {
  PendingHandover handover;
  std::variant<std::monostate, WorkSessionView, WorkSession> session;
  bool requiresManager = false;
};

// The cash report's figures as one caller may see them; only openingFloat,
// movementCount and openingFloatInferred are always there.
struct TreasurySummary {
  std::optional<std::string> businessDate;
  double openingFloat = 0;
  std::optional<double> salesRevenue;
  std::optional<double> cashSalesIn;
  std::optional<double> deposits;
  std::optional<double> withdrawals;
  std::optional<double> returns;
  std::optional<double> nonCashReturns;
  std::optional<double> netSales;
  std::int64_t movementCount = 0;
  std::optional<std::int64_t> saleCount;
  std::optional<double> theoreticalExpected;
  std::optional<double> custodyExpected;
  std::optional<double> handoverAdjustment;
  std::optional<double> counted;
  std::optional<double> totalVariance;
  bool openingFloatInferred = false;
  bool operator==(const TreasurySummary&) const = default;
};

struct RegisterCashSummary {
  std::string shiftId;
  std::string businessDate;
  double openingFloat = 0;
  double salesIn = 0;
  double deposits = 0;
  double withdrawals = 0;
  double returns = 0;
  double expectedBalance = 0;
  std::int64_t movementCount = 0;
  bool operator==(const RegisterCashSummary&) const = default;
};

struct CashLocation {
  std::string id;
  std::string kind;  // "register", "safe", "bank"
  std::string name;
  std::optional<std::string> archivedAt;
  double balance = 0;
  bool operator==(const CashLocation&) const = default;
};

}  // namespace kr::cash
