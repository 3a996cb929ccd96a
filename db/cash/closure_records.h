#pragma once
// The records of the day closure: the draft with one line per register, the
// stored closure with its per-register rows (only written), and the
// per-register input of closure_finalize (only read).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kr::cash {

struct ClosureDraftRegister {
  std::string registerId;
  std::string registerName;
  double opening = 0;
  double theoreticalExpected = 0;
  double custodyExpected = 0;
  std::optional<double> counted;
  std::optional<double> variance;
  double suggestedCarried = 0;
  std::int64_t sessionCount = 0;
  std::int64_t activeSessionCount = 0;
  std::int64_t uncountedSessionCount = 0;
  std::int64_t unresolvedHandoverCount = 0;
  bool verified = false;
  bool countedAssumed = false;
  bool operator==(const ClosureDraftRegister&) const = default;
};

struct ClosureDraft {
  std::string businessDate;
  std::vector<ClosureDraftRegister> registers;
  std::string cashControlMode;  // "off", "light", "full"
  bool reconciliationComplete = false;
  bool canFinalize = false;
  bool alreadyFinalized = false;
  bool operator==(const ClosureDraft&) const = default;
};

struct ClosureRegisterRow {
  std::string closureId;
  std::string registerId;
  double opening = 0;
  double expected = 0;
  double counted = 0;
  double variance = 0;
  std::optional<std::string> withdrawnTransferId;
  double carried = 0;
  bool verified = false;
  // Nobody counted the drawer: `counted` is the expected cash it stood in for.
  bool countedAssumed = false;
  bool operator==(const ClosureRegisterRow&) const = default;
};

struct DayClosure {
  std::string id;
  std::string businessDate;
  std::string closedAt;
  std::string closedBy;
  std::string note;
  std::string state;  // always "final"
  std::vector<ClosureRegisterRow> registers;  // by register id
  bool operator==(const DayClosure&) const = default;
};

struct ClosureRegisterInput {
  std::string registerId;
  double carried = 0;
  bool operator==(const ClosureRegisterInput&) const = default;
};

}  // namespace kr::cash
