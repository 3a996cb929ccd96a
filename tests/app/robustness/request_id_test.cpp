// The money, stock and document writes a window or a phone may send twice
// take a request id: sent again with the same id and content they answer
// their first reply and write nothing; other content under that id, or an id
// that is no short printable text, is refused and writes nothing. Each write starts from its fault row's
// state and arguments.
#include <gtest/gtest.h>

#include <functional>

#include "tests/app/robustness/fault_rows.h"

namespace kr::test {
namespace {

using nlohmann::json;

struct MoneyWrite {
  std::string command;
  // The same write with other content.
  std::function<void(json&)> change;
};

void PrintTo(const MoneyWrite& w, std::ostream* os) { *os << w.command; }

const MoneyWrite kWrites[] = {
    {"supplier_payment_create", [](json& a) { a["amount"] = 10; }},
    {"supplier_payment_allocate", [](json& a) { a["amount"] = 5; }},
    {"supplier_credit_apply", [](json& a) { a["amount"] = 10; }},
    {"purchase_return_create", [](json& a) { a["refundAmount"] = 5; }},
    {"purchase_update", [](json& a) { a["items"][0]["unitCost"] = 11; }},
    {"purchase_attachment_add", [](json& a) { a["fileName"] = "autre.png"; }},
    {"contacts_settle_credit", [](json& a) { a["amount"] = 10; }},
    {"contacts_pay_out_credit", [](json& a) { a["amount"] = 20; }},
    {"repairs_take_deposit", [](json& a) { a["amount"] = 20; }},
    {"stock_adjust", [](json& a) { a["delta"] = -1; }},
    {"expense_reverse", [](json& a) { a["reason"] = "autre motif"; }},
    {"expense_attachment_add", [](json& a) { a["fileName"] = "autre.pdf"; }},
    {"staff_payment_cancel", [](json& a) { a["reason"] = "autre motif"; }},
    {"fiscal_invoice_issue", [](json& a) { a["saleId"] = "s2"; }},
    {"fiscal_credit_note_issue", [](json& a) { a["invoiceId"] = "invoice-x"; }},
    {"fiscal_document_void", [](json& a) { a["reason"] = "autre motif"; }},
    {"delivery_note_issue", [](json& a) { a["note"] = "Quai 3"; }},
    {"delivery_note_cancel", [](json& a) { a["reason"] = "autre motif"; }},
};

const FaultRow& row_of(const std::string& command) {
  for (const auto& area : fault_areas())
    for (const auto& row : area.rows)
      if (row.command == command && row.label.empty()) return row;
  throw std::runtime_error("no fault row for " + command);
}

class RequestIds : public testing::TestWithParam<MoneyWrite> {};

TEST_P(RequestIds, ASecondSendAnswersTheFirstAndOtherContentIsRefused) {
  const MoneyWrite& w = GetParam();
  const FaultRow& row = row_of(w.command);
  FaultTill t(row.fixture);
  json args = row.args(t);
  const std::string untouched = t.dump(false);
  // Empty, too long, a line break, DEL, a C1 control (U+0085).
  for (const std::string& bad : {std::string(), std::string(129, 'r'), std::string("req\n1"), std::string("req\x7f"),
                                 std::string("req\xc2\x85")}) {
    json sent = args;
    sent["requestId"] = bad;
    const auto r = t.call(w.command, sent);
    EXPECT_FALSE(r.ok) << "id " << json(bad).dump();
    EXPECT_EQ(r.body, "Identifiant de requête invalide");
  }
  EXPECT_EQ(t.dump(false), untouched);

  args["requestId"] = std::string(128, 'r');
  const auto first = t.call(w.command, args);
  ASSERT_TRUE(first.ok) << first.body;
  const std::string written = t.dump(false);
  EXPECT_NE(written, untouched);

  const auto again = t.call(w.command, args);
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(t.dump(false), written) << "the second send wrote something";

  json other = args;
  w.change(other);
  const auto refused = t.call(w.command, other);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.body, "Identifiant de requête déjà utilisé");
  EXPECT_EQ(t.dump(false), written);
}

INSTANTIATE_TEST_SUITE_P(MoneyWrites, RequestIds, testing::ValuesIn(kWrites),
                         [](const testing::TestParamInfo<MoneyWrite>& info) { return info.param.command; });

}  // namespace
}  // namespace kr::test
