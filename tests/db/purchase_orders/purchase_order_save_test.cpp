// Saving purchase orders on both dialects: the order's JSON form and its
// year numbering, re-saving a draft, the refusals that write nothing, the
// transitions, and the totals after a delivery posted against the order.
#include <gtest/gtest.h>

#include <chrono>

#include "db/open/time_text.h"
#include "db/purchase_orders/purchase_order_read.h"
#include "db/util/clock.h"
#include "tests/db/purchase_orders/purchase_order_fixture.h"

namespace kr::test {
namespace {

using purchase_orders::PurchaseOrderLineInput;

// Relies on ordered_json keeping the keys in written order, so the caller can check the sequence
// as well as the names.
std::vector<std::string> keys_of(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

TEST_P(PurchaseOrderTest, ANewOrderIsTheYearsNextDraftInItsFullForm) {
  // Order numbers carry the current year, so the expected text is built from the clock.
  const std::string year = db::rfc3339_auto_now().substr(0, 4);
  const auto first = save(input({{"p1", 10, 4}}));
  const auto j = as_json(first);
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{
                            "id", "number", "supplierId", "supplierName", "status", "orderDate", "expectedDate", "note",
                            "createdAt", "updatedAt", "createdBy", "createdByName", "approvedAt", "approvedBy",
                            "sentAt", "closedAt", "cancelledAt", "cancelledReason", "lines", "receiptIds",
                            "orderedTotal", "receivedTotalAtOrderCost", "priceVariance"}));
  EXPECT_EQ(j["number"], "PO-" + year + "-000001");
  EXPECT_EQ(j["status"], "draft");
  EXPECT_EQ(j["supplierName"], "Grossiste");
  EXPECT_TRUE(j["expectedDate"].is_null());
  EXPECT_EQ(j["note"], "");
  EXPECT_EQ(j["createdBy"], "u1");
  EXPECT_EQ(j["createdByName"], "Ana");
  // Order times end in an explicit +00:00 offset, not in the Z of the draft times.
  EXPECT_TRUE(first.created_at.ends_with("+00:00"));
  EXPECT_EQ(first.created_at, first.updated_at);
  // Line ids are made from the order id and the line's position, padded to three digits.
  EXPECT_EQ(j["lines"][0]["id"], first.id + "-001");
  EXPECT_EQ(j["lines"][0]["productName"], "Article p1");
  EXPECT_EQ(j["lines"][0]["remainingQuantity"], 10);
  EXPECT_TRUE(j["lines"][0]["lastReceivedUnitCost"].is_null());
  EXPECT_EQ(j["receiptIds"], nlohmann::ordered_json::array());
  // 10 units at 4 make 40.
  EXPECT_EQ(j["orderedTotal"], 40);
  EXPECT_EQ(j["receivedTotalAtOrderCost"], 0);
  EXPECT_TRUE(first.id.starts_with("po-"));
  // A unit cost of 0 is accepted, and the second order takes the next number.
  EXPECT_EQ(save(input({{"p2", 1, 0}})).number, "PO-" + year + "-000002");
}

TEST_P(PurchaseOrderTest, ResavingADraftKeepsItsIdentityAndReplacesItsLines) {
  const auto first = save(input({{"p1", 10, 4}, {"p2", 3, 1}, {"p3", 1, 1}}));
  // Goes from three lines to one and changes the supplier, so leftover lines or an old supplier
  // name would show.
  auto again = input({{"p3", 2, 0.5}}, "s2");
  again.id = first.id;
  again.note = "urgent";
  again.expected_date = "2026-03-09";
  const auto second = save(again);
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.number, first.number);
  EXPECT_EQ(second.created_at, first.created_at);
  EXPECT_EQ(second.created_by, "u1");
  EXPECT_EQ(second.supplier_name, "Alpha");
  EXPECT_EQ(second.note, "urgent");
  EXPECT_EQ(second.expected_date, "2026-03-09");
  ASSERT_EQ(second.lines.size(), 1u);
  // p3 was the third line at first and is now "-001": ids follow the position in the latest save,
  // not the product. They do not identify a line across saves.
  EXPECT_EQ(second.lines[0].id, first.id + "-001");
  EXPECT_EQ(second.lines[0].product_id, "p3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_lines"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 1);
}

TEST_P(PurchaseOrderTest, AGivenIdThatExistsNowhereBecomesTheNewOrdersId) {
  auto in = input({{"p1", 1, 1}});
  in.id = "po-mine";
  EXPECT_EQ(save(in).id, "po-mine");
  std::vector<PurchaseOrderLineInput> many;
  // Twelve lines check the padding with a two-digit position, giving "-012". Each product is added
  // first because an unknown one is refused.
  for (int i = 1; i <= 12; ++i) {
    const std::string id = "q" + std::to_string(i);
    add_product(id);
    many.push_back({id, 1, 1});
  }
  const auto long_order = save(input(many));
  EXPECT_EQ(long_order.lines[11].id, long_order.id + "-012");
}

TEST_P(PurchaseOrderTest, TheNumberFollowsTheUtcYearOfTheSave) {
  using namespace std::chrono;
  {
    // 100 ms before the UTC new year. The inner block ends this clock before the next one is set,
    // and the count then restarts at 000001 for 2026.
    ScopedClock clock(sys_days{2025y / December / 31} + 23h + 59min + 59s + 900ms);
    EXPECT_EQ(save(input({{"p1", 1, 1}})).number, "PO-2025-000001");
    EXPECT_EQ(save(input({{"p1", 1, 1}})).number, "PO-2025-000002");
  }
  ScopedClock clock(sys_days{2026y / January / 1} + 100ms);
  const auto o = save(input({{"p1", 1, 1}}));
  EXPECT_EQ(o.number, "PO-2026-000001");
  EXPECT_EQ(o.created_at, "2026-01-01T00:00:00.100+00:00");
}

// One way to spoil an order that is otherwise valid, with the message it must give. The name is
// printed when a case fails.
struct BadOrder {
  const char* name;
  std::function<void(purchase_orders::PurchaseOrderInput&)> change;
  std::string message;
};

TEST_P(PurchaseOrderTest, BadOrdersWriteNothingAndUseNoNumber) {
  const std::string lines_msg = "Chaque ligne requiert un produit, une quantité positive et un coût valide";
  // Some cases also fix the order of the checks. With no supplier and no lines, the supplier is
  // reported first. The 2001 lines all repeat one product, yet the answer is about their number,
  // so the count is checked before duplicates. " p1" and "p1 " are the same product once trimmed,
  // and c1 is a real contact but not a supplier.
  const std::vector<BadOrder> cases = {
      {"blank supplier and no lines", [](auto& in) { in.supplier_id = " "; in.lines.clear(); },
       "Un fournisseur est requis"},
      {"blank date", [](auto& in) { in.order_date = "  "; }, "La commande requiert une date et au moins une ligne"},
      {"no lines", [](auto& in) { in.lines.clear(); }, "La commande requiert une date et au moins une ligne"},
      {"more lines than any order", [](auto& in) { in.lines.resize(2001, in.lines[0]); },
       "Trop de lignes : 2000 au plus par document, partagez-le en plusieurs"},
      {"zero quantity", [](auto& in) { in.lines[1].quantity = 0; }, lines_msg},
      {"negative cost", [](auto& in) { in.lines[0].unit_cost = -1; }, lines_msg},
      {"not a number", [](auto& in) { in.lines[0].quantity = std::nan(""); }, lines_msg},
      {"blank product", [](auto& in) { in.lines[0].product_id = " "; }, lines_msg},
      {"same product with spaces", [](auto& in) { in.lines = {{" p1", 1, 1}, {"p1 ", 1, 1}}; },
       "Un produit ne peut apparaître qu'une fois sur une commande"},
      {"quantity beyond bounds", [](auto& in) { in.lines[0].quantity = 2e6; },
       "Quantité invalide : au plus 1 000 000 en valeur absolue"},
      {"a customer", [](auto& in) { in.supplier_id = "c1"; }, "Fournisseur introuvable"},
      {"unknown supplier", [](auto& in) { in.supplier_id = "nobody"; }, "Fournisseur introuvable"},
      {"third line unknown", [](auto& in) { in.lines.push_back({"X", 1, 1}); }, "Produit X introuvable"},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so that one change does not carry over to the next. The 0 cost
    // on p2 is valid and must not cause a refusal.
    auto in = input({{"p1", 10, 4}, {"p2", 1, 0}});
    c.change(in);
    EXPECT_EQ(error_text([&] { save(in); }), c.message) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_orders"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_order_lines"), 0);
  const std::string year = db::rfc3339_auto_now().substr(0, 4);
  // Still number 000001: none of the refused saves used one up.
  EXPECT_EQ(save(input({{"p1", 1, 0}})).number, "PO-" + year + "-000001");
}

TEST_P(PurchaseOrderTest, TransitionsFollowTheLifeOfAnOrder) {
  const auto o = save(input({{"p1", 10, 4}}));
  EXPECT_EQ(error_text([&] { move(o.id, "send"); }), "Transition send impossible depuis l'état draft");
  // Action names are case-sensitive, and an unknown one gets the same answer as a step that is not
  // allowed.
  EXPECT_EQ(error_text([&] { move(o.id, "Approve"); }), "Transition Approve impossible depuis l'état draft");
  // A reason made only of blanks counts as missing. An accepted one is stored as typed, which is
  // why " late " keeps its spaces further down.
  EXPECT_EQ(error_text([&] { move(o.id, "cancel", "  "); }), "Le motif d'annulation est requis");
  EXPECT_EQ(error_text([&] { move(o.id, "cancel"); }), "Le motif d'annulation est requis");
  EXPECT_EQ(error_text([&] { move("nope", "approve"); }), "Commande fournisseur introuvable");

  const auto approved = move(o.id, "approve", "ignored");
  EXPECT_EQ(approved.status, "approved");
  EXPECT_EQ(approved.approved_by, "m1");
  // The step's own time and updated_at must be the same instant, not two readings of the clock.
  EXPECT_EQ(approved.approved_at, approved.updated_at);
  EXPECT_EQ(error_text([&] { move(o.id, "approve"); }), "Transition approve impossible depuis l'état approved");
  auto edit = input({{"p2", 1, 1}});
  edit.id = o.id;
  EXPECT_EQ(error_text([&] { save(edit); }), "Une commande approuvée ne peut plus être modifiée");
  // The refused edit asked for p2, so finding p1 shows that the lines were not replaced before the
  // refusal.
  EXPECT_EQ(purchase_orders::purchase_order_detail(*connect(), o.id).lines[0].product_id, "p1");

  const auto sent = move(o.id, "send");
  EXPECT_EQ(sent.sent_at, sent.updated_at);
  const auto cancelled = move(o.id, "cancel", " late ");
  EXPECT_EQ(cancelled.status, "cancelled");
  EXPECT_EQ(cancelled.cancelled_reason, " late ");
  EXPECT_EQ(cancelled.cancelled_at, cancelled.updated_at);
  // Cancelled is an end state: even a cancellation with a valid reason is refused.
  EXPECT_EQ(error_text([&] { move(o.id, "cancel", "again"); }), "Transition cancel impossible depuis l'état cancelled");
}

TEST_P(PurchaseOrderTest, ADeliveryShowsInTheTotalsAndThePartialOrderMayBeCancelled) {
  const auto o = save(input({{"p1", 10, 4}, {"p2", 2, 1}}));
  move(o.id, "approve");
  purchases::PurchasePostInput in;
  in.supplier_id = "s1";
  // Delivers 6 of the 10 ordered p1 at 5 instead of the agreed 4, and none of the p2.
  in.lines = {{"p1", 6, 5, 0, 0, 0, std::nullopt, std::nullopt}};
  in.total = 30;
  in.actor_id = "u1";
  in.actor_name = "Ana";
  in.terms.purchase_order_id = o.id;
  in.terms.payment_method = "transfer";
  const auto posted = post(in);
  const auto j = as_json(purchase_orders::purchase_order_detail(*connect(), o.id));
  EXPECT_EQ(j["status"], "partial");
  // Ordered: 10 x 4 + 2 x 1 = 42. Received at the order's cost: 6 x 4 = 24, not the 30 invoiced.
  // The variance is 6 x (5 - 4) = 6, and 10 - 6 = 4 units of p1 remain.
  EXPECT_EQ(j["orderedTotal"], 42);
  EXPECT_EQ(j["receivedTotalAtOrderCost"], 24);
  EXPECT_EQ(j["priceVariance"], 6);
  EXPECT_EQ(j["lines"][0]["remainingQuantity"], 4);
  EXPECT_EQ(j["lines"][0]["lastReceivedUnitCost"], 5);
  EXPECT_EQ(j["receiptIds"], nlohmann::ordered_json::array({posted.purchase.id}));
  const auto list = purchase_orders::purchase_orders_load(db());
  ASSERT_EQ(list.size(), 1u);
  // The list and the detail must give the same full form, totals and receipts included.
  EXPECT_EQ(as_json(list[0]), j);
  // Goods already received do not prevent cancelling the rest of the order.
  EXPECT_EQ(move(o.id, "cancel", "stop").status, "cancelled");
}

TEST_P(PurchaseOrderTest, TheListPutsTheLatestOrderFirstWithItsLinesInOrder) {
  using namespace std::chrono;
  EXPECT_TRUE(purchase_orders::purchase_orders_load(db()).empty());
  std::string older, newer;
  {
    // Both orders have the same order_date from input(), so only the clock separates them. A day
    // between the saves makes the expected order certain.
    ScopedClock clock(sys_days{2026y / March / 1});
    // Neither sorted by product nor reversed, so the check below can tell the saved order from a
    // sort on product id.
    older = save(input({{"p3", 1, 1}, {"p1", 1, 1}, {"p2", 1, 1}})).id;
  }
  {
    ScopedClock clock(sys_days{2026y / March / 2});
    newer = save(input({{"p2", 1, 1}})).id;
  }
  const auto list = purchase_orders::purchase_orders_load(db());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, newer);
  EXPECT_EQ(list[1].id, older);
  ASSERT_EQ(list[1].lines.size(), 3u);
  EXPECT_EQ(list[1].lines[0].product_id, "p3");
  EXPECT_EQ(list[1].lines[2].product_id, "p2");
  EXPECT_EQ(list[1].ordered_total, 3);
}

KR_BOTH_DIALECTS(PurchaseOrderTest);

}  // namespace
}  // namespace kr::test
