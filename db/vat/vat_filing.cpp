/*
 * Writes the two kinds of permanent VAT record: filed periods with their lines, and manual
 * adjustments. Both run in an immediate transaction that takes the filed periods' lock before
 * looking for an overlapping period, so two writers cannot both pass that check. Filing walks the
 * preview lines twice, once for the totals and once to store them; an adjustment is tied to its
 * request so that a repeat finds the first result.
 */
#include "db/vat/vat_filing.h"

#include <cmath>

#include "db/error.h"
#include "db/requests/write_requests.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "db/util/ids.h"
#include "db/util/utf8.h"
#include "db/vat/vat_ledger.h"
#include "db/vat/vat_line_pages.h"
#include "db/vat/vat_lock.h"

namespace kr::vat {

namespace {

bool overlaps_filed(db::Connection& c, const std::string& start, const std::string& end) {
  // Both ends are inclusive, so sharing a single day is an overlap: a filed 2024-01-01 to
  // 2024-01-31 blocks a range that starts on 2024-01-31. The dates are compared as texts, which
  // works because year, month and day come in that order at fixed width.
  return c.exists(c.render("SELECT 1 FROM vat_periods WHERE end_date >= {p1} AND start_date <= {p2}"), {start, end});
}

}  // namespace

VatPeriod file_vat_period(db::DbState& db, const std::string& start, const std::string& end,
                          const std::string& filed_by, const std::string& filed_by_name,
                          const std::string& filed_at, std::optional<std::int64_t> answered_lines) {
  return db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    hold_vat_periods_alone(c);
    if (overlaps_filed(c, start, end)) fail("Cette période chevauche un dépôt TVA existant");
    validate_vat_range(start, end);
    // The books date a sale by its time in UTC: east of UTC, just after the
    // shop's midnight, the last day of a range that has ended here has not
    // ended there, and filed then it would refuse every sale until it has.
    if (const std::string utc_today = now_timestamp_text().substr(0, 10);
        utc_today <= end && local_date_today() > end)
      fail(std::string(kFiledBeforeItsLastUtcDay));
    VatPeriod p;
    p.startDate = start;
    p.endDate = end;
    // The period's row goes in before its lines, which name it: its totals
    // are summed over the lines first, which are then computed again.
    VatTotals totals;
    // First pass: the lines are only summed, not kept, so memory does not grow with the length of
    // the range.
    each_preview_line(c, start, end, [&](VatLine&& l) {
      totals.add(l);
      return true;
    });
    totals.set(p);
    p.id = "vat-" + start + "-" + end;
    p.status = "filed";
    p.filedAt = filed_at;
    p.filedBy = filed_by;
    p.filedByName = filed_by_name;
    c.execute(c.render("INSERT INTO vat_periods(id,start_date,end_date,status,filed_at,filed_by,filed_by_name,"
                       "output_tax,input_tax,adjustment_tax,net_tax) "
                       "VALUES({p1},{p2},{p3},'filed',{p4},{p5},{p6},{p7},{p8},{p9},{p10})"),
              {p.id, start, end, filed_at, filed_by, filed_by_name, p.outputTax, p.inputTax, p.adjustmentTax,
               p.netTax});
    const std::string line_sql = c.render(
        "INSERT INTO vat_period_lines(period_id,line_no,direction,source_kind,source_id,source_number,posting_date,"
        "description,vat_rate,taxable_amount,tax_amount,total_amount) "
        "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10},{p11},{p12})");
    // The second pass runs in the same transaction, under the same lock, so that the stored lines
    // agree with the totals already inserted.
    each_preview_line(c, start, end, [&](VatLine&& l) {
      c.execute(line_sql, {p.id, l.lineNo, l.direction, l.sourceKind, l.sourceId, l.sourceNumber, l.postingDate,
                           l.description, l.vatRate, l.taxableAmount, l.taxAmount, l.totalAmount});
      // The line is moved away here, so this must come after the insert that reads it. Every line
      // is stored; answered_lines limits only what is returned, and 0 returns none.
      if (!answered_lines || static_cast<std::int64_t>(p.lines.size()) < *answered_lines) p.lines.push_back(std::move(l));
      return true;
    });
    return p;
  });
}

VatLine create_vat_adjustment(db::DbState& db, VatAdjustmentDraft draft, const std::string& user_id,
                              const std::string& user_name, const std::string& created_at,
                              const std::optional<std::string>& request_id) {
  validate_vat_range(draft.postingDate, draft.postingDate);
  // Trimmed before the length check and before the request is described, so outer white space
  // changes neither.
  draft.description = std::string(trim_unicode_white_space(draft.description));
  // The tax is measured without its sign and must reach half a cent, or it would round to nothing:
  // 0.004 is refused.
  const bool valid = (draft.direction == "input" || draft.direction == "output") && draft.description.size() >= 3 &&
                     amount_in_bounds(draft.vatRate) && !(draft.vatRate < 0) && draft.vatRate <= 100 &&
                     amount_in_bounds(draft.taxableAmount) && amount_in_bounds(draft.taxAmount) &&
                     std::fabs(draft.taxAmount) >= 0.005;
  if (!valid) fail("Ajustement TVA invalide");
  require_name(draft.description);
  std::string id = new_id("vat-adj");
  // created_at and user_name are not part of the described content, so a retry stamped later still
  // matches its first attempt.
  const db::WriteRequest request = db::write_request(
      request_id, "vat-adjustment",
      {{"date", draft.postingDate}, {"direction", draft.direction}, {"rate", draft.vatRate},
       {"taxable", draft.taxableAmount}, {"tax", draft.taxAmount}, {"description", draft.description},
       {"user", user_id}});
  db.transact(db::TxMode::Immediate, [&](db::Connection& c) {
    // Recorded already by this request, its reply lost: the same content
    // answers with the line it made.
    if (auto made = db::write_request_made(c, request)) {
      // Leaves before the lock and the overlap check: a retry is answered even if its day has been
      // filed since the first attempt.
      id = *made;
      return;
    }
    hold_vat_periods_alone(c);
    // One day is tested as a range that starts and ends on itself.
    if (overlaps_filed(c, draft.postingDate, draft.postingDate))
      fail("Cette date appartient à une période TVA déjà déposée");
    c.execute(c.render("INSERT INTO vat_adjustments(id,posting_date,direction,vat_rate,taxable_amount,tax_amount,"
                       "description,created_at,created_by,created_by_name) "
                       "VALUES({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10})"),
              {id, draft.postingDate, draft.direction, draft.vatRate, draft.taxableAmount, draft.taxAmount,
               draft.description, created_at, user_id, user_name});
    // Kept in the same transaction as the row, so the adjustment and the memory of its request are
    // committed together or not at all.
    db::write_request_keep_made(c, request, id);
  });
  // Built from the draft, with the id of the earlier row on a retry. Line number 0 means not
  // numbered, and the id also serves as the source number.
  return {0,
          draft.direction,
          "adjustment",
          id,
          id,
          draft.postingDate,
          draft.description,
          draft.vatRate,
          draft.taxableAmount,
          draft.taxAmount,
          draft.taxableAmount + draft.taxAmount};
}

}  // namespace kr::vat
