#pragma once
// The records of a till's cash cycle: a cashier's work session, a movement of
// cash in or out of a drawer, a register's shift of one business day and a
// transfer between cash locations. They check nothing: the cash operations
// apply the rules.
#include <optional>
#include <string>

namespace kr::cash {

// A work session as stored (the columns of work_sessions). The caller's
// view hides salesTotal and expectedCash from who may not see them: there
// both are optional (WorkSessionView).
struct WorkSession {
  std::string id;
  std::string userId;
  std::string userName;
  std::string registerId;
  std::string businessDate;  // may be empty
  std::string startTime;
  std::optional<std::string> endTime;
  double salesTotal = 0;
  double expectedCash = 0;
  std::optional<double> openingCash;
  std::optional<double> actualCash;
  std::optional<double> variance;
  std::optional<std::string> note;
  std::optional<std::string> closedByUserId;
  std::string status;  // "active", "counting", "completed"
  std::optional<double> handoverAmount;
  std::optional<std::string> handedOverToSessionId;
  std::optional<std::string> handedOverFromSessionId;
  bool operator==(const WorkSession&) const = default;
};

// The same keys; the two amounts may be withheld (written as null).
struct WorkSessionView {
  std::string id;
  std::string userId;
  std::string userName;
  std::string registerId;
  std::string businessDate;
  std::string startTime;
  std::optional<std::string> endTime;
  std::optional<double> salesTotal;
  std::optional<double> expectedCash;
  std::optional<double> openingCash;
  std::optional<double> actualCash;
  std::optional<double> variance;
  std::optional<std::string> note;
  std::optional<std::string> closedByUserId;
  std::string status;
  std::optional<double> handoverAmount;
  std::optional<std::string> handedOverToSessionId;
  std::optional<std::string> handedOverFromSessionId;
  bool operator==(const WorkSessionView&) const = default;
};

// The view with both amounts shown.
WorkSessionView full_view(const WorkSession& s);

struct CashMovement {
  std::string id;
  std::string type;  // "sale", "return", "add", "remove", "opening_float", ...
  double amount = 0;
  std::string timestamp;
  std::string note;  // empty when none
  std::string userId;
  std::string userName;
  std::optional<std::string> registerId;
  std::optional<std::string> businessDate;
  std::optional<std::string> sessionId;
  std::optional<std::string> shiftId;
  std::optional<std::string> sourceId;
  bool operator==(const CashMovement&) const = default;
};

struct RegisterShift {
  std::string id;
  std::string registerId;
  std::string businessDate;  // may be empty
  std::string openedByUserId;
  std::string openedByUserName;
  std::string openedAt;
  std::optional<std::string> closedAt;
  std::string status;  // "open", "closed"
  double openingFloat = 0;
  std::optional<double> closingBalance;
  double totalSales = 0;
  double totalVariance = 0;
  std::optional<std::string> notes;
  bool operator==(const RegisterShift&) const = default;
};

struct CashTransfer {
  std::string id;  // chosen by the caller
  std::string fromLocation;
  std::string toLocation;
  double amount = 0;
  std::string actorId;
  std::string actorName;
  std::string occurredAt;
  std::optional<std::string> closureId;
  std::string note;  // may be empty
  bool operator==(const CashTransfer&) const = default;
};

// The filter of the treasury summary; every field left out is none.
struct TreasuryScope {
  std::optional<std::string> registerId;
  std::optional<std::string> businessDate;
  std::optional<std::string> shiftId;
  std::optional<std::string> sessionId;
  bool operator==(const TreasuryScope&) const = default;
};

}  // namespace kr::cash
