// Correcting a posted purchase: what one correction moves (batches, stock,
// costs, supplier, the kept version), how several batches of one product
// share a new quantity, every refusal leaving the database as it was, and
// two tills correcting or selling at once, on both dialects.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "db/frame/test_seam.h"
#include "db/util/ids.h"
#include "db/open/open_database.h"
#include "db/purchases/purchase_correct.h"
#include "db/purchases/purchase_reads.h"
#include "db/sales/sale_post.h"
#include "tests/db/purchases/purchase_fixture.h"

namespace kr::test {
namespace {

using purchases::PurchaseCorrectInput;
using purchases::PurchaseLinePayload;

PurchaseLinePayload line(const std::string& product, double quantity, double cost) {
  return {product, quantity, cost, 0, 0, 0, std::nullopt, std::nullopt};
}

class PurchaseCorrectTest : public PurchaseTest {
 public:
  // The refusal table's changes reach these through the fixture.
  using PurchaseTest::add_order;
  using PurchaseTest::exec;

 protected:
  void SetUp() override {
    PurchaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    add_product("P", 0, 0, 4, "stock", "P");
    add_product("R", 0, 0, 2, "stock", "R");
    add_product("Q", 0, 0, 3, "stock", "Q");
    add_product("S", 0, 0, 3, "service", "Pose");
  }
  // An invoice of supplier s1 with nothing paid.
  purchases::Purchase post_lines(std::vector<PurchaseLinePayload> lines, const std::string& date = "2024-05-01") {
    purchases::PurchasePostInput in;
    in.supplier_id = "s1";
    in.document_date = date;
    for (const auto& l : lines) in.total += l.quantity * l.unit_cost;
    in.lines = std::move(lines);
    in.actor_id = "u1";
    in.actor_name = "Ana";
    return post(in).purchase;
  }
  static PurchaseCorrectInput correction(const std::string& id, std::vector<PurchaseLinePayload> lines) {
    PurchaseCorrectInput in;
    in.purchase_id = id;
    in.supplier_id = "s1";
    in.lines = std::move(lines);
    in.actor_id = "u2";
    in.actor_name = "Bruno";
    return in;
  }
  purchases::Purchase correct(const PurchaseCorrectInput& in, db::DbState* on = nullptr) {
    return purchases::purchase_correct(on ? *on : db(), in).value;
  }
  // A cash sale of this open day, drawn from the batches oldest first.
  void sell(const std::string& id, const std::string& product, double quantity, db::DbState* on = nullptr) {
    sales::Sale s = day_sale(id);
    sales::SaleItem item;
    item.id = product;
    item.name = product;
    item.quantity = quantity;
    item.price = 1;
    s.items = {item};
    s.subtotal = s.total = quantity;
    cash::CashMovement m;
    m.id = "cash-for-" + s.id;
    m.type = "sale";
    m.amount = quantity;
    m.timestamp = s.timestamp;
    m.registerId = s.registerId;
    m.businessDate = s.businessDate;
    m.sessionId = s.sessionId;
    m.sourceId = s.id;
    sales::sale_post(on ? *on : db(), s, m, false);
  }
  double remaining_sum(const std::string& product) {
    double sum = 0;
    for (double r : remaining(product)) sum += r;
    return sum;
  }
  // Every row a correction may touch, as one text.
  std::string everything() {
    return text("SELECT CAST(COUNT(*) AS TEXT) FROM purchase_versions") +
           text("SELECT CAST(COUNT(*) AS TEXT) FROM price_changes") +
           text("SELECT purchase_id, payload FROM purchase_invoice_terms ORDER BY purchase_id") +
           text("SELECT product_id, CAST(quantity AS TEXT), CAST(unit_cost AS TEXT) FROM purchase_items ORDER BY id") +
           text("SELECT id, CAST(total AS TEXT), document_date, note, supplier_id FROM purchase_receipts ORDER BY id") +
           text("SELECT CAST(id AS TEXT), CAST(initial_quantity AS TEXT), CAST(remaining_quantity AS TEXT), "
                "CAST(unit_cost AS TEXT) FROM inventory_batches ORDER BY id") +
           text("SELECT CAST(batch_id AS TEXT), purchase_id FROM purchase_batch_links ORDER BY batch_id") +
           text("SELECT id, CAST(stock AS TEXT), CAST(cost AS TEXT), CAST(wholesale_price AS TEXT) FROM products "
                "ORDER BY id") +
           text("SELECT id, CAST(balance AS TEXT), CAST(lifetime_purchased AS TEXT), CAST(lifetime_paid AS TEXT) "
                "FROM contacts ORDER BY id");
  }
};

TEST_P(PurchaseCorrectTest, TheExampleResizesCreatesAndMovesTheSupplier) {
  const auto posted = post_lines({line("P", 10, 2)}, "2024-04-20");
  sell("sale-1", "P", 3);
  const std::string before_payload = purchases::purchase_with_returns_json(
      *db().run([&](db::Connection& c) { return purchases::load_purchase_receipt(c, posted.id); }));

  auto in = correction(posted.id, {line("P", 8, 2.5), line("R", 5, 1)});
  const auto out = correct(in);
  EXPECT_EQ(out.total, 25.0);
  EXPECT_EQ(out.status, "partial");
  EXPECT_EQ(out.user_id, "u2");
  EXPECT_EQ(out.user_name, "Bruno");
  EXPECT_EQ(out.document_date, "2024-04-20");
  EXPECT_EQ(out.created_at, posted.created_at);
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[1].name, "R");

  const auto p = batches("P");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].initial, 8);
  EXPECT_EQ(p[0].remaining, 5);
  EXPECT_EQ(p[0].unit_cost, 2.5);
  EXPECT_EQ(real("SELECT total_cost FROM inventory_batches WHERE product_id = 'P'"), 20);
  const auto r = batches("R");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].initial, 5);
  EXPECT_EQ(r[0].unit_cost, 1);
  EXPECT_EQ(r[0].buying_mode, "unit");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_batch_links WHERE purchase_id = '" + posted.id + "'"), 2);
  EXPECT_EQ(stock("P"), 5);
  EXPECT_EQ(stock("R"), 5);
  EXPECT_EQ(cost("P"), 2.5);
  EXPECT_EQ(cost("R"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM price_changes WHERE source = 'purchase-edit' AND user_name = 'Bruno'"), 2);
  EXPECT_NEAR(real("SELECT balance FROM contacts WHERE id = 's1'"), -25, 1e-9);
  EXPECT_NEAR(real("SELECT lifetime_purchased FROM contacts WHERE id = 's1'"), 25, 1e-9);
  EXPECT_EQ(text("SELECT document_date FROM purchase_receipts"), "2024-04-20|\n");

  const auto versions = purchases::purchase_versions_read(db(), posted.id);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].version, 1);
  EXPECT_TRUE(versions[0].id.starts_with("pvr-")) << versions[0].id;
  EXPECT_EQ(versions[0].payload, before_payload);
  EXPECT_EQ(nlohmann::json::parse(versions[0].payload)["items"][0]["quantity"], 10.0);
  EXPECT_EQ(versions[0].changed_by, "Bruno");
  EXPECT_TRUE(versions[0].changed_at.ends_with("Z"));

  // A second correction writes version 2, whose payload is the first's result.
  in.lines = {line("P", 8, 2.5)};
  in.note = "sans R";
  correct(in);
  const auto again = purchases::purchase_versions_read(db(), posted.id);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].version, 2);
  EXPECT_EQ(nlohmann::json::parse(again[0].payload)["total"], 25.0);
  EXPECT_TRUE(batches("R").empty());  // its untouched batch went with its link
  EXPECT_EQ(stock("R"), 0);
  EXPECT_EQ(purchases::purchase_versions_read(db(), std::nullopt).size(), 2u);
  EXPECT_TRUE(purchases::purchase_versions_read(db(), "nope").empty());
}

TEST_P(PurchaseCorrectTest, SeveralBatchesOfOneProductShareTheNewQuantity) {
  const auto posted = post_lines({line("Q", 4, 1), line("Q", 6, 1)});
  sell("sale-1", "Q", 5);
  correct(correction(posted.id, {line("Q", 8, 1.5)}));
  EXPECT_EQ(remaining_sum("Q"), 3);
  EXPECT_EQ(stock("Q"), 3);
  const auto q = batches("Q");
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].initial, 4);  // wholly drawn: keeps what was drawn
  EXPECT_EQ(q[0].remaining, 0);
  EXPECT_EQ(q[1].initial, 4);  // 1 drawn + the 3 left
  EXPECT_EQ(q[1].remaining, 3);
  EXPECT_EQ(q[1].unit_cost, 1.5);

  // Growing hands the excess to the last batch; 5 drawn refuses going to 4
  // once other stock lets the product's stock fall that far.
  correct(correction(posted.id, {line("Q", 12, 1.5)}));
  EXPECT_EQ(remaining("Q"), (std::vector<double>{0, 7}));
  EXPECT_EQ(stock("Q"), 7);
  post_lines({line("Q", 10, 1)});
  EXPECT_EQ(error_text([&] { correct(correction(posted.id, {line("Q", 4, 1)})); }),
            "Q: 5 unite(s) deja vendues, impossible de descendre a 4");
}

TEST_P(PurchaseCorrectTest, UnsoldBatchesFollowTheQuantityBothWays) {
  const auto posted = post_lines({line("Q", 2, 1), line("Q", 3, 1), line("P", 2, 1)});
  correct(correction(posted.id, {line("Q", 1, 1), line("P", 2, 1)}));
  EXPECT_EQ(remaining("Q"), (std::vector<double>{1}));  // the second batch emptied and removed
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_batch_links"), 2);
  EXPECT_EQ(stock("Q"), 1);
  // Only the note and the date change: quantities stay, a version is kept.
  auto in = correction(posted.id, {line("Q", 1, 1), line("P", 2, 1)});
  in.note = "relu";
  in.document_date = "2024-05-01";
  correct(in);
  EXPECT_EQ(stock("Q"), 1);
  EXPECT_EQ(stock("P"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_versions"), 2);
  // Removing a line takes its untouched batch and its stock away.
  correct(correction(posted.id, {line("P", 2, 1)}));
  EXPECT_TRUE(batches("Q").empty());
  EXPECT_EQ(stock("Q"), 0);
}

TEST_P(PurchaseCorrectTest, LinesLeftAsTheyWereKeepTheCostOfTheirBatches) {
  // Five units at 10 and five free ones: the dearer batch is sold first.
  const auto posted = post_lines({line("Q", 5, 10), line("Q", 5, 0)});
  sell("sale-1", "Q", 5);
  auto in = correction(posted.id, {line("Q", 5, 10), line("Q", 5, 0)});
  in.note = "relu";
  correct(in);
  const auto q = batches("Q");
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].unit_cost, 10);
  EXPECT_EQ(q[1].unit_cost, 0);  // the five left are still the free ones, not five at the average of 5
  EXPECT_EQ(q[1].remaining, 5);
  EXPECT_EQ(cost("Q"), 0);
  // A line whose cost is corrected puts the article's average on its batches, as before.
  correct(correction(posted.id, {line("Q", 5, 10), line("Q", 5, 2)}));
  EXPECT_EQ(batches("Q")[1].unit_cost, 6);
}

// Two editors opened the same purchase (10 of P); the first corrects it to
// 8. The second's correction, sent from what it loaded, would put the 10 and
// its stock back: the core's own read already shows the 8, so only the
// version the editor loaded tells that it was made from an older purchase.
TEST_P(PurchaseCorrectTest, ACorrectionFromAnOlderLoadOfThePurchaseIsRefused) {
  const auto posted = post_lines({line("P", 10, 2)});
  const auto loaded = [&] {
    return *db().run([&](db::Connection& c) { return purchases::load_purchase_receipt(c, posted.id); });
  };
  const std::int64_t opened = loaded().version;
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(posted.version, 0);

  auto first = correction(posted.id, {line("P", 8, 2)});
  first.expected_version = opened;
  const auto out = correct(first);
  EXPECT_EQ(out.version, 1);
  EXPECT_EQ(loaded().version, 1);
  EXPECT_EQ(stock("P"), 8);

  const std::string before = everything();
  auto second = correction(posted.id, {line("P", 10, 2)});
  second.note = "relu";
  second.expected_version = opened;
  EXPECT_EQ(error_text([&] { correct(second); }), "La facture a changé. Rechargez-la avant de corriger.");
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(stock("P"), 8);
  second.expected_version = 7;  // a version the purchase never had
  EXPECT_EQ(error_text([&] { correct(second); }), "La facture a changé. Rechargez-la avant de corriger.");
  EXPECT_EQ(everything(), before);

  // Sent from the purchase as it now stands, it goes through; a caller that
  // names no version is compared with the correction's own read, as before.
  second.expected_version = loaded().version;
  EXPECT_EQ(correct(second).version, 2);
  second.expected_version.reset();
  second.lines = {line("P", 9, 2)};
  EXPECT_EQ(correct(second).version, 3);
  EXPECT_EQ(stock("P"), 9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_versions"), 3);
  // The version's payload is the purchase as that correction found it.
  const auto kept = json::read_text_as<purchases::Purchase>(db().run([](db::Connection& c) {
    return c.one("SELECT payload FROM purchase_versions WHERE version = 3", {}, [](const db::Row& r) { return r.text(0); });
  }));
  EXPECT_EQ(kept.version, 2);
}

TEST_P(PurchaseCorrectTest, PaymentAndMethodAtReceptionAreFrozen) {
  purchases::PurchasePostInput paid;
  paid.supplier_id = "s1";
  paid.lines = {line("P", 10, 2)};
  paid.total = 20;
  paid.amount_paid = 5;
  paid.terms.payment_method = "cheque";
  const auto posted = post(paid).purchase;
  auto in = correction(posted.id, {line("P", 10, 2)});
  in.terms.payment_method = "cheque";
  in.amount_paid = 5.004;
  EXPECT_NO_THROW(correct(in));
  in.amount_paid = 5;
  in.terms.payment_method = "transfer";
  EXPECT_EQ(error_text([&] { correct(in); }), "Le mode du règlement de réception est immuable");
}

using Change = std::function<void(PurchaseCorrectTest&, PurchaseCorrectInput&)>;
struct Refusal {
  const char* name;
  Change change;
  std::string error;
};

// Units sold while the stock was below zero took no layer: a correction
// that adds to the invoice covers them first, as a receipt does, so the
// layers hold what the stock says, and the next sales draw the next layer.
TEST_P(PurchaseCorrectTest, AddingToAnInvoiceCoversWhatWasSoldBelowZero) {
  const auto posted = post_lines({line("P", 10, 4)});
  sell("sale-1", "P", 15);  // 5 sold below zero
  sell("sale-2", "Q", 2);   // 2 sold below zero, on no layer at all
  correct(correction(posted.id, {line("P", 20, 4), line("Q", 4, 3)}));
  struct Want {
    const char* product;
    double stock, initial;
  } wants[] = {{"P", 5, 20}, {"Q", 2, 4}};
  for (const auto& w : wants) {
    SCOPED_TRACE(w.product);
    EXPECT_DOUBLE_EQ(stock(w.product), w.stock);
    EXPECT_DOUBLE_EQ(remaining_sum(w.product), w.stock);
    const auto layers = batches(w.product);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_DOUBLE_EQ(layers[0].initial, w.initial);
  }
  expect_stock_invariant();
  sell("sale-3", "P", 5);
  EXPECT_DOUBLE_EQ(stock("P"), 0);
  EXPECT_DOUBLE_EQ(remaining_sum("P"), 0);
}

// An article already sold below zero keeps its invoice open to a correction
// that takes no units away: the price put right, or a unit added that the
// supplier had left off, and the stock moves by what the correction changes.
TEST_P(PurchaseCorrectTest, AnArticleSoldBelowZeroStillTakesACorrectionThatRemovesNothing) {
  const auto posted = post_lines({line("P", 10, 4)});
  sell("sale-1", "P", 12);  // the stock stands at -2
  struct Case {
    const char* what;
    double quantity, price, stock;
  } cases[] = {{"the price alone", 10, 3, -2}, {"one unit more", 11, 3, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NO_THROW(correct(correction(posted.id, {line("P", c.quantity, c.price)})));
    EXPECT_DOUBLE_EQ(stock("P"), c.stock);
  }
  EXPECT_EQ(error_text([&] { correct(correction(posted.id, {line("P", 10.5, 3)})); }),
            "P: la correction ferait passer le stock sous zero");
  EXPECT_DOUBLE_EQ(stock("P"), -1);
  expect_stock_invariant();
}

TEST_P(PurchaseCorrectTest, RefusalsWriteNothing) {
  const auto posted = post_lines({line("P", 10, 2), line("R", 2, 1)});
  sell("sale-1", "P", 3);
  const std::vector<Refusal> cases = {
      {"no line", [](auto&, auto& in) { in.lines.clear(); }, "A purchase must contain at least one item"},
      // Each figure within bounds, their product a thousand billion.
      {"a total beyond bounds", [](auto&, auto& in) { in.lines = {line("P", 1e6, 1e9)}; },
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {"bad line", [](auto&, auto& in) { in.lines[0].quantity = 0; },
       "Purchase items require a product, a positive quantity, and a valid cost"},
      {"bad date", [](auto&, auto& in) { in.document_date = "2024-13-01"; }, "Date du document invalide"},
      {"signed year", [](auto&, auto& in) { in.document_date = "-024-03-31"; }, "Date du document invalide"},
      {"negative discount", [](auto&, auto& in) { in.discount = -1; }, "Discount and payment must be positive amounts"},
      {"discount too big", [](auto&, auto& in) { in.discount = 100; }, "Discount exceeds the purchase total"},
      {"unknown id", [](auto&, auto& in) { in.purchase_id = "purch-x"; }, "Purchase not found"},
      {"payment moved", [](auto&, auto& in) { in.amount_paid = 0.006; },
       "Le règlement de réception est immuable. Enregistrez un règlement séparé."},
      {"linked to an order",
       [](auto& t, auto& in) {
         t.add_order("partial");
         t.exec("INSERT INTO purchase_order_receipts (order_id, purchase_id, received_at) VALUES ('po1', '" +
                in.purchase_id + "', 't')");
       },
       "Une réception liée à une commande ne peut pas être corrigée; enregistrez un retour fournisseur puis une "
       "nouvelle réception"},
      {"paid afterwards",
       [](auto& t, auto& in) {
         t.exec("INSERT INTO purchase_payment_allocations (payment_id, purchase_id, amount) VALUES ('sp', '" +
                in.purchase_id + "', 1)");
       },
       "Cette facture a des règlements ou retours. Corrigez-la par un retour, sans modifier son historique."},
      {"stock below zero",
       [](auto& t, auto& in) {
         t.exec("UPDATE products SET stock = 1 WHERE id = 'P'");
         in.lines[0].quantity = 4;
       },
       "P: la correction ferait passer le stock sous zero"},
      {"below what was sold",
       [](auto& t, auto& in) {
         t.exec("UPDATE products SET stock = 20 WHERE id = 'P'");
         in.lines[0].quantity = 2;
       },
       "P: 3 unite(s) deja vendues, impossible de descendre a 2"},
      {"unknown product", [](auto&, auto& in) { in.lines.push_back(line("ghost", 1, 1)); }, "Product ghost does not exist"},
      {"a service", [](auto&, auto& in) { in.lines.push_back(line("S", 5, 3)); }, "Un service ne peut pas recevoir de stock"},
      {"bad wholesale price", [](auto&, auto& in) { in.terms.wholesale_prices = {{"P", -1}}; }, "Prix de gros invalide"},
      {"moved to a customer",
       [](auto& t, auto& in) {
         t.exec("INSERT INTO contacts (id, type, name) VALUES ('c1', 'client', 'Lina') ON CONFLICT (id) DO NOTHING");
         in.supplier_id = "c1";
       },
       "Ce contact n'est pas un fournisseur"},
      // Last: a filed period cannot be removed again.
      {"filed VAT period",
       [](auto& t, auto& in) {
         t.exec("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, "
                "output_tax, input_tax, adjustment_tax, net_tax) VALUES ('v1', '2024-04-01', '2024-04-30', "
                "'filed', 't', 'u1', 'Ana', 0, 0, 0, 0)");
         in.document_date = "2024-04-15";
       },
       "La période TVA du 2024-04-15 est déjà déposée"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    auto in = correction(posted.id, {line("P", 10, 2), line("R", 2, 1)});
    const std::string before = everything();
    bad.change(*this, in);
    const std::string changed = everything();
    EXPECT_EQ(error_text([&] { correct(in); }), bad.error);
    EXPECT_EQ(everything(), changed);
    exec("DELETE FROM purchase_order_receipts");
    exec("DELETE FROM purchase_order_lines");
    exec("DELETE FROM purchase_orders");
    exec("DELETE FROM purchase_payment_allocations");
    exec("DELETE FROM contacts WHERE id = 'c1'");
    exec("UPDATE products SET stock = 7 WHERE id = 'P'");
    EXPECT_EQ(everything(), before);
  }
}

TEST_P(PurchaseCorrectTest, ASealedPurchaseKeepsItsDate) {
  const auto posted = post_lines({line("P", 10, 2)}, "2024-04-20");
  exec("UPDATE purchase_receipts SET closure_id = 'cl-1'");
  auto in = correction(posted.id, {line("P", 9, 2)});
  in.document_date = "2024-04-21";
  const std::string before = everything();
  EXPECT_NE(error_text([&] { correct(in); }).find("document scelle par une cloture"), std::string::npos);
  EXPECT_EQ(everything(), before);
  in.document_date = "";  // omitted: the stored date stays and the seal holds
  EXPECT_EQ(correct(in).document_date, "2024-04-20");
  EXPECT_EQ(stock("P"), 9);
}

// A receipt kept with no posting day (posted while no day was open, or
// brought by an older import) belongs to its document date's day: moving
// that date into a closed day put an invoice and its stock into a day whose
// closure had already been counted.
TEST_P(PurchaseCorrectTest, AnUndatedReceiptIsNotMovedIntoAClosedDay) {
  const auto posted = post_lines({line("P", 10, 2)}, "2024-04-20");
  exec("UPDATE purchase_receipts SET posting_day = NULL");
  exec("INSERT INTO business_days (business_date, state, opened_at) VALUES ('2024-04-21', 'closed', 'x')");
  auto in = correction(posted.id, {line("P", 9, 2)});
  in.document_date = "2024-04-21";
  const std::string before = everything();
  EXPECT_EQ(error_text([&] { correct(in); }), "journee close ou en cours de cloture");
  EXPECT_EQ(everything(), before);
  in.document_date = "2024-04-22";
  EXPECT_EQ(correct(in).document_date, "2024-04-22");
  EXPECT_EQ(stock("P"), 9);
  // Kept in its own day, it is corrected as any other.
  in.lines = {line("P", 8, 2)};
  EXPECT_EQ(correct(in).document_date, "2024-04-22");
  EXPECT_EQ(stock("P"), 8);
}

// A receipt an older version stored with an empty date is dated by its time
// in the VAT register: in a filed period it is not corrected.
TEST_P(PurchaseCorrectTest, AnUndatedReceiptOfAFiledVatPeriodIsNotCorrected) {
  const auto posted = post_lines({line("P", 10, 2)}, "2024-04-20");
  exec("UPDATE purchase_receipts SET document_date = '', created_at = '2024-04-10T10:00:00.000Z'");
  exec("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, output_tax, "
       "input_tax, adjustment_tax, net_tax) VALUES ('v1', '2024-04-01', '2024-04-30', 'filed', 't', 'u1', 'Ana', 0, "
       "0, 0, 0)");
  const std::string before = everything();
  for (const char* moved_to : {"", "2024-05-02"}) {
    auto in = correction(posted.id, {line("P", 12, 2)});
    if (*moved_to) in.document_date = moved_to;
    EXPECT_EQ(error_text([&] { correct(in); }), "La période TVA du 2024-04-10 est déjà déposée") << moved_to;
    EXPECT_EQ(everything(), before);
  }
}

// An invoice of a final accounting period keeps its amounts too: the final
// period's guards watch only a row's day, and a correction that kept the
// date rewrote the lines and totals its books had been closed on.
TEST_P(PurchaseCorrectTest, AnInvoiceOfAFinalPeriodIsNotCorrected) {
  const auto posted = post_lines({line("P", 10, 2)}, "2024-04-20");
  exec("INSERT INTO accounting_periods (id, name, start_date, end_date, state, opened_at, opened_by, opened_by_name) "
       "VALUES ('ap-4', 'Avril', '2024-04-01', '2024-04-30', 'final', 'x', 'u1', 'Ana')");
  auto in = correction(posted.id, {line("P", 9, 2)});
  const std::string before = everything();
  EXPECT_EQ(error_text([&] { correct(in); }), "La période comptable est clôturée");
  EXPECT_EQ(everything(), before);
}

class PurchaseCorrectTillsTest : public PurchaseCorrectTest {
 protected:
  // Another handle on the same database: another till's PostgreSQL client,
  // or a second connection to the same SQLite file.
  std::unique_ptr<db::DbState> second_till() {
    const db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                               : db::DatabaseTarget(db::PostgresTarget{pg_url()});
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  }
};

TEST_P(PurchaseCorrectTillsTest, TwoCorrectionsOfOnePurchaseKeepOneVersion) {
  const auto posted = post_lines({line("P", 10, 2)});
  auto other = second_till();
  auto holder = second_till();
  // A third connection holds the receipt (PostgreSQL) or the file's write
  // lock (SQLite) while both tills load it, so both correct the same loaded
  // purchase and meet at the guard.
  std::barrier held(2);
  std::thread hold([&] {
    holder->transact(db::TxMode::Immediate, [&](db::Connection& c) {
      if (c.is_postgres()) c.exists("SELECT 1 FROM purchase_receipts WHERE id = $1 FOR UPDATE", {posted.id});
      held.arrive_and_wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
  });
  held.arrive_and_wait();
  std::string e1, e2;
  auto till = [&](db::DbState* on, double quantity, std::string* error) {
    try {
      correct(correction(posted.id, {line("P", quantity, 2)}), on);
    } catch (const Error& e) {
      *error = e.what();
    }
  };
  std::thread t1(till, &db(), 8, &e1);
  std::thread t2(till, other.get(), 12, &e2);
  hold.join();
  t1.join();
  t2.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_versions"), 1);
  const std::string refused = e1.empty() ? e2 : e1;
  EXPECT_TRUE(e1.empty() != e2.empty()) << e1 << " / " << e2;
  EXPECT_TRUE(refused == "La facture a changé. Rechargez-la avant de corriger." ||
              refused == "Les lignes de la facture ont changé. Rechargez-la.")
      << refused;
  EXPECT_EQ(stock("P"), e1.empty() ? 8 : 12);
}

// One till corrects only what the header's check used to leave out (the
// terms, such as a due date; the typed name of a supplier not in the
// contacts) while another, which loaded the purchase just before, corrects
// only its note: the second read the purchase from before the first's
// correction, so it may neither write that back over it nor keep, as its
// version, a purchase already changed.
TEST_P(PurchaseCorrectTillsTest, ACorrectionOfTheTermsOrTheNameAloneIsNotUndoneByAnotherTill) {
  if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
  struct Case {
    const char* what;
    std::optional<std::string> supplier_id;
    std::function<void(PurchaseCorrectInput&)> first;
    std::function<void(const purchases::Purchase&)> kept;
  };
  const Case cases[] = {
      {"terms", "s1", [](PurchaseCorrectInput& in) { in.terms.due_date = "2024-06-30"; },
       [](const purchases::Purchase& p) { EXPECT_EQ(p.terms.due_date, "2024-06-30"); }},
      {"supplier name", std::nullopt, [](PurchaseCorrectInput& in) { in.supplier_name = "Marché de gros"; },
       [](const purchases::Purchase& p) { EXPECT_EQ(p.supplier_name, "Marché de gros"); }},
  };
  auto other = second_till();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    purchases::PurchasePostInput posting;
    posting.supplier_id = k.supplier_id;
    posting.supplier_name = "Marché";
    posting.document_date = "2024-05-01";
    posting.lines = {line("P", 10, 2)};
    posting.total = 20;
    const auto posted = post(posting).purchase;
    const auto of_the_invoice = [&] {
      auto in = correction(posted.id, {line("P", 10, 2)});
      in.supplier_id = k.supplier_id;
      in.supplier_name = "Marché";
      in.document_date = "2024-05-01";
      return in;
    };
    auto note_only = of_the_invoice();
    note_only.note = "Livré en deux fois";
    const auto correct_note = [&] {
      db::seam::CommandScope scope("purchase-correction");
      return error_text([&] { correct(note_only, other.get()); });
    };
    // The statement that begins its transaction, counted from its start: the
    // one before its first read inside it.
    std::int64_t first_inside = 0;
    for (std::int64_t n = 1; n < 100 && !first_inside; ++n) {
      db::seam::arm("fail:purchase-correction:" + std::to_string(n));
      testing::internal::CaptureStderr();
      correct_note();
      if (testing::internal::GetCapturedStderr().find("statement: SELECT posting_day FROM purchase_receipts") !=
          std::string::npos)
        first_inside = n;
    }
    ASSERT_GT(first_inside, 1);
    ASSERT_EQ(count("SELECT COUNT(*) FROM purchase_versions WHERE purchase_id = '" + posted.id + "'"), 0);
    const auto pause = std::filesystem::temp_directory_path() / ("kr-correction-pause-" + new_id("t"));
    db::seam::arm("pause:purchase-correction:" + std::to_string(first_inside - 1) + ":" + pause.string());
    std::string second;
    std::thread till([&] { second = correct_note(); });
    while (!std::filesystem::exists(pause)) std::this_thread::yield();
    auto first_in = of_the_invoice();
    k.first(first_in);
    const std::string first = error_text([&] { correct(first_in); });
    std::ofstream(pause.string() + ".go") << "go\n";
    till.join();
    db::seam::disarm();
    std::filesystem::remove(pause);
    std::filesystem::remove(pause.string() + ".go");
    EXPECT_EQ(first, "<no error>");
    EXPECT_EQ(second, "La facture a changé. Rechargez-la avant de corriger.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_versions WHERE purchase_id = '" + posted.id + "'"), 1);
    const auto stored = db().run([&](db::Connection& c) { return purchases::load_purchase_receipt(c, posted.id); });
    ASSERT_TRUE(stored);
    k.kept(*stored);
    EXPECT_EQ(stored->note, std::nullopt);
  }
}

TEST_P(PurchaseCorrectTillsTest, ACorrectionBesideACheckoutKeepsTheBatchesInStep) {
  const auto posted = post_lines({line("P", 30, 2), line("P", 30, 2)});
  auto other = second_till();
  constexpr int kRounds = 8;
  std::barrier start(2);
  std::string e1, e2;
  std::thread corrector([&] {
    start.arrive_and_wait();
    try {
      for (int i = 0; i < kRounds; ++i) correct(correction(posted.id, {line("P", 60 - i, 2)}));
    } catch (const Error& e) {
      e1 = e.what();
    }
  });
  std::thread seller([&] {
    start.arrive_and_wait();
    try {
      for (int i = 0; i < kRounds; ++i) sell("sale-" + std::to_string(i), "P", 2, other.get());
    } catch (const Error& e) {
      e2 = e.what();
    }
  });
  corrector.join();
  seller.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  EXPECT_NEAR(remaining_sum("P"), stock("P"), 1e-9);
  EXPECT_NEAR(stock("P"), 60 - (kRounds - 1) - 2 * kRounds, 1e-9);
}

KR_BOTH_DIALECTS(PurchaseCorrectTest);
KR_BOTH_DIALECTS(PurchaseCorrectTillsTest);

}  // namespace
}  // namespace kr::test
