#include "db/sales/customer_return_reads.h"

#include <unordered_map>

namespace kr::sales {

std::vector<CustomerReturn> customer_returns_read_tx(db::Connection& c) {
  auto docs = c.list(
      "SELECT id,number,source_sale_id,issued_at,operator_id,operator_name,reason,refund_method,register_id,"
      "business_date,session_id,shift_id,total,stock_effect_applied FROM customer_returns "
      "ORDER BY issued_at DESC, number DESC",
      {}, [](const db::Row& r) {
        CustomerReturn d;
        d.id = r.text(0);
        d.number = r.text(1);
        d.sourceSaleId = r.text(2);
        d.issuedAt = r.text(3);
        d.operatorId = r.text(4);
        d.operatorName = r.text(5);
        d.reason = r.text(6);
        d.refundMethod = r.text(7);
        d.registerId = r.text(8);
        d.businessDate = r.opt_text(9);
        d.sessionId = r.opt_text(10);
        d.shiftId = r.opt_text(11);
        d.total = r.real(12);
        d.stockEffectApplied = r.boolean(13);
        return d;
      });
  // One pass over all lines rather than one query per document.
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < docs.size(); ++i) at.emplace(docs[i].id, i);
  c.each("SELECT return_id,line_no,source_line_no,product_id,description,quantity,unit_amount,total "
         "FROM customer_return_lines ORDER BY return_id, line_no",
         {}, [&](const db::Row& r) {
           const auto it = at.find(r.text(0));
           if (it == at.end()) return;
           CustomerReturnLine l;
           l.lineNo = r.i64(1);
           l.sourceLineNo = r.i64(2);
           l.productId = r.text(3);
           l.description = r.text(4);
           l.quantity = r.real(5);
           l.unitAmount = r.real(6);
           l.total = r.real(7);
           docs[it->second].lines.push_back(std::move(l));
         });
  return docs;
}

std::vector<CustomerReturn> customer_returns_read(db::DbState& db) {
  return db.transact([](db::Connection& c) { return customer_returns_read_tx(c); });
}

}  // namespace kr::sales
