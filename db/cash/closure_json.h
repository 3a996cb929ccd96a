/*
 * Maps the closure records to JSON by specializing the Schema template once per record, each
 * pairing member pointers with the exact key texts. The registers list of a draft or a closure
 * holds records with a schema of their own, specialized above their container. Amounts and
 * duplicates are not checked here: closure_carries_check does that on the parsed inputs.
 */
#pragma once
// The day closure's records: the draft, the stored closure and its rows are
// written; the per-register input of closure_finalize is read (keys exact,
// no aliases).
#include <vector>

#include "db/cash/closure_records.h"
#include "db/json/record.h"

template <>
struct kr::json::Schema<kr::cash::ClosureDraftRegister> {
  using R = kr::cash::ClosureDraftRegister;
  static constexpr std::string_view name = "ClosureDraftRegister";
  // variance is counted minus theoreticalExpected, not custodyExpected: 250 counted against 255
  // gives -5. Both counted and variance can be empty, in full mode when a drawer has no final
  // count.
  static constexpr std::array fields = {
      field<&R::registerId>("registerId"),
      field<&R::registerName>("registerName"),
      field<&R::opening>("opening"),
      field<&R::theoreticalExpected>("theoreticalExpected"),
      field<&R::custodyExpected>("custodyExpected"),
      field<&R::counted>("counted"),
      field<&R::variance>("variance"),
      field<&R::suggestedCarried>("suggestedCarried"),
      field<&R::sessionCount>("sessionCount"),
      field<&R::activeSessionCount>("activeSessionCount"),
      field<&R::uncountedSessionCount>("uncountedSessionCount"),
      field<&R::unresolvedHandoverCount>("unresolvedHandoverCount"),
      field<&R::verified>("verified"),
      field<&R::countedAssumed>("countedAssumed"),
  };
};

template <>
struct kr::json::Schema<kr::cash::ClosureDraft> {
  using R = kr::cash::ClosureDraft;
  static constexpr std::string_view name = "ClosureDraft";
  // reconciliationComplete can be true while canFinalize is false, since the latter also needs the
  // posting-stamps migration row. Both are false for a day already finalized or without registers.
  static constexpr std::array fields = {
      field<&R::businessDate>("businessDate"),
      field<&R::registers>("registers"),
      field<&R::cashControlMode>("cashControlMode"),
      field<&R::reconciliationComplete>("reconciliationComplete"),
      field<&R::canFinalize>("canFinalize"),
      field<&R::alreadyFinalized>("alreadyFinalized"),
  };
};

template <>
struct kr::json::Schema<kr::cash::ClosureRegisterRow> {
  using R = kr::cash::ClosureRegisterRow;
  static constexpr std::string_view name = "ClosureRegisterRow";
  // expected receives the draft's theoreticalExpected. With 250 counted and 100 carried, the
  // transfer takes 150; withdrawnTransferId stays empty when less than 0.005 is left to withdraw,
  // unless an earlier closure of the drawer already made its transfer.
  static constexpr std::array fields = {
      field<&R::closureId>("closureId"),
      field<&R::registerId>("registerId"),
      field<&R::opening>("opening"),
      field<&R::expected>("expected"),
      field<&R::counted>("counted"),
      field<&R::variance>("variance"),
      field<&R::withdrawnTransferId>("withdrawnTransferId"),
      field<&R::carried>("carried"),
      field<&R::verified>("verified"),
      field<&R::countedAssumed>("countedAssumed"),
  };
};

template <>
struct kr::json::Schema<kr::cash::DayClosure> {
  using R = kr::cash::DayClosure;
  static constexpr std::string_view name = "DayClosure";
  static constexpr std::array fields = {
      field<&R::id>("id"),
      field<&R::businessDate>("businessDate"),
      field<&R::closedAt>("closedAt"),
      field<&R::closedBy>("closedBy"),
      field<&R::note>("note"),
      field<&R::state>("state"),
      field<&R::registers>("registers"),
  };
};

template <>
struct kr::json::Schema<kr::cash::ClosureRegisterInput> {
  using R = kr::cash::ClosureRegisterInput;
  static constexpr std::string_view name = "ClosureRegisterInput";
  // Keep registerId before carried: the two-element array form has no keys, so only position tells
  // them apart.
  static constexpr std::array fields = {
      field<&R::registerId>("registerId"),
      field<&R::carried>("carried"),
  };
};

namespace kr::cash {

// The `registers` argument of closure_finalize: an array ("a sequence"
// otherwise) of objects or two-element arrays.
std::vector<ClosureRegisterInput> read_closure_registers_value(const nlohmann::json& value);

}  // namespace kr::cash
