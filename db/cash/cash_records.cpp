/*
 * Turns a stored session into its view with nothing withheld.
 */
#include "db/cash/cash_records.h"

namespace kr::cash {

// Values are matched by position, so their order must follow the declaration of WorkSessionView;
// swapping neighbours of one type, such as salesTotal and expectedCash, would still compile.
WorkSessionView full_view(const WorkSession& s) {
  return WorkSessionView{s.id,
                         s.userId,
                         s.userName,
                         s.registerId,
                         s.businessDate,
                         s.startTime,
                         s.endTime,
                         s.salesTotal,
                         s.expectedCash,
                         s.openingCash,
                         s.actualCash,
                         s.variance,
                         s.note,
                         s.closedByUserId,
                         s.status,
                         s.handoverAmount,
                         s.handedOverToSessionId,
                         s.handedOverFromSessionId};
}

}  // namespace kr::cash
