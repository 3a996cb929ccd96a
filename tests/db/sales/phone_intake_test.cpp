// The phone intake on both dialects: a sale or payment sent twice is
// recorded once, another sale under a known id is refused, the caller's
// register, date and shift win over the phone's, and every refusal maps to
// the phone's short code.
#include <gtest/gtest.h>

#include "db/catalog/recycle_bin.h"
#include "db/pos_options/pos_options.h"
#include "db/sales/phone_intake.h"
#include "db/sales/sale_store.h"
#include "db/util/bounds.h"
#include "db/util/clock.h"
#include "tests/db/sales/open_till_fixture.h"

namespace kr::test {
namespace {

class PhoneIntake : public OpenTillTest {
 protected:
  void SetUp() override {
    OpenTillTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    add_product("p1", 10, 4);
    add_batch("p1", 10, 10, 4, "2024-01-01T00:00:00Z");
    open_day();
  }
  static sales::Sale phone_sale(const std::string& id, double qty = 1, const std::string& method = "cash") {
    sales::Sale s;
    s.id = id;
    s.timestamp = "2024-05-01T10:00:00Z";
    s.registerId = "phone-reg";
    s.businessDate = "1999-01-01";
    s.sessionId = "ws1";
    s.shiftId = "old";
    s.refundedItems = std::vector<std::string>{"p1"};
    s.paymentMethod = method;
    s.cashierId = "u1";
    s.cashierName = "Ana";
    sales::SaleItem it;
    it.id = "p1";
    it.name = "Article";
    it.quantity = qty;
    it.price = 10;
    s.items.push_back(it);
    s.subtotal = s.total = 10 * qty;
    return s;
  }
  bool intake(sales::Sale& s) { return sales::intake_phone_sale(db(), s, "r1", "2024-05-01", "sh1"); }
};

TEST_P(PhoneIntake, SaleRecordedOnceWithTheCallersPlace) {
  sales::Sale s = phone_sale("ph1", 2);
  EXPECT_FALSE(intake(s));
  const auto stored = sales::sale_by_id(db(), "ph1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->registerId, "r1");
  EXPECT_EQ(stored->businessDate, "2024-05-01");
  EXPECT_EQ(stored->shiftId, "sh1");
  EXPECT_FALSE(stored->sessionId);
  EXPECT_FALSE(stored->refundedItems);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'cash-for-ph1' AND type = 'sale' AND "
                  "note = 'kr:note.phone-sale' AND session_id IS NULL AND shift_id = 'sh1' AND amount = 20"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM work_sessions WHERE expected_cash = 0 AND sales_total = 0"), 1);
  EXPECT_DOUBLE_EQ(stock("p1"), 8);

  sales::Sale again = phone_sale("ph1", 2);
  EXPECT_TRUE(intake(again));
  EXPECT_EQ(again, *stored);
  EXPECT_DOUBLE_EQ(stock("p1"), 8);
  sales::Sale other = phone_sale("ph1", 3);
  EXPECT_EQ(error_text([&] { intake(other); }), "kr:checkout.attempt-reused");
  sales::Sale blank = phone_sale("  ");
  EXPECT_EQ(error_text([&] { intake(blank); }), "Sale requires an id");
  expect_stock_invariant();
}

// An order of the shop sold on a phone from its copy: the phone's sale
// settles it on the PC, which would otherwise still offer it to convert and
// sell it a second time. A sale made meanwhile from a document already
// closed by another sale, or gone, is booked all the same: it happened.
TEST_P(PhoneIntake, ASaleFromTheShopsOrderSettlesItWhileItIsOpen) {
  exec("INSERT INTO sales_documents (id, kind, status, total, created_at, updated_at) VALUES "
       "('ord-1', 'order', 'confirmed', 10, 'x', 'x')");
  const auto from = [&](const std::string& id, const std::string& document) {
    sales::Sale s = phone_sale(id);
    return sales::intake_phone_sale(db(), s, "r1", "2024-05-01", "sh1", std::nullopt, document);
  };
  EXPECT_FALSE(from("ph1", "ord-1"));
  const auto settled = "SELECT COUNT(*) FROM sales_documents WHERE id = 'ord-1' AND status = 'fulfilled' AND "
                       "converted_sale_id = 'ph1'";
  EXPECT_EQ(count(settled), 1);
  EXPECT_TRUE(from("ph1", "ord-1"));  // sent again: answered, nothing more
  EXPECT_FALSE(from("ph2", "ord-1"));
  EXPECT_FALSE(from("ph3", "ord-gone"));
  // A repair ticket is given back at a till, its deposit deducted there.
  EXPECT_EQ(error_text([&] { from("ph4", "repair-1"); }), "Une réparation se rend à la caisse du PC");
  EXPECT_EQ(count(settled), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id IN ('ph1', 'ph2', 'ph3', 'ph4')"), 3);
  EXPECT_DOUBLE_EQ(stock("p1"), 7);
}

// A sale of more lines than one statement reads: each line takes its own
// article's VAT rate and cost, a line of no known article keeps what the
// phone sent, and each article's stock goes down by its lines.
TEST_P(PhoneIntake, ASaleOfManyLinesTakesEachLinesArticle) {
  constexpr int kArticles = 120;
  for (int i = 0; i < kArticles; ++i) {
    const std::string id = "m" + std::to_string(i);
    add_product(id, 100, 1);
    add_batch(id, 100, 100, 2 + i, "2024-01-01T00:00:00Z");
  }
  db().run([](db::Connection& c) {
    c.execute("UPDATE products SET vat_rate = 5.5 * (CAST(substr(id, 2) AS INTEGER) % 3) WHERE id LIKE 'm%'");
  });
  sales::Sale s = phone_sale("many");
  s.items.clear();
  for (int k = 0; k < 230; ++k) {
    sales::SaleItem it;
    it.id = k % 125 < kArticles ? "m" + std::to_string(k % 125) : "ghost-" + std::to_string(k);
    it.name = "Article " + it.id;
    it.quantity = 1;
    it.price = 10;
    it.vatRate = 7;
    s.items.push_back(it);
  }
  s.subtotal = s.total = 10 * 230;
  EXPECT_FALSE(intake(s));
  const auto stored = sales::sale_by_id(db(), "many");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->items.size(), 230u);
  for (int k = 0; k < 230; ++k) {
    const sales::SaleItem& it = stored->items[k];
    const int i = k % 125;
    if (i < kArticles) {
      EXPECT_DOUBLE_EQ(it.vatRate, 5.5 * (i % 3)) << k;
      EXPECT_DOUBLE_EQ(it.cost, 2 + i) << k;
    } else {
      EXPECT_DOUBLE_EQ(it.vatRate, 7) << k;
    }
  }
  for (int i = 0; i < kArticles; ++i) EXPECT_DOUBLE_EQ(stock("m" + std::to_string(i)), i < 105 ? 98 : 99) << i;
  expect_stock_invariant();
}

// A phone's stamp duty comes on top of its lines, so its refunds share out
// the total less the duty: a duty of -5 on a sale of 10 paid back 15.
// Only a cash sale of more than nothing takes one, and only the duty its
// lines' total owes (none up to 300) or none at all.
TEST_P(PhoneIntake, AStampDutyOnlyOnACashSaleAndNeverBelowZero) {
  struct Case {
    const char* id;
    double qty;
    const char* method;
    double duty;
    bool taken;
  };
  const Case cases[] = {
      {"below-zero", 1, "cash", -5, false},
      {"card", 40, "card", 5, false},
      {"given-back", -40, "cash", 5, false},
      {"under-300", 1, "cash", 0.5, false},
      {"not-its-duty", 40, "cash", 5000, false},
      {"cash", 35, "cash", 5, true},
      {"duty-off", 40, "cash", 0, true},
  };
  for (const Case& k : cases) {
    sales::Sale s = phone_sale(k.id, k.qty, k.method);
    s.refundedItems.reset();
    s.stampDuty = k.duty;
    s.total += k.duty;
    if (k.taken) {
      EXPECT_FALSE(intake(s)) << k.id;
    } else {
      EXPECT_EQ(error_text([&] { intake(s); }), "Droit de timbre invalide") << k.id;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'cash-for-cash' AND amount = 355"), 1);
}

// The sale's time places it in the VAT declaration and the books: one that
// no date range holds is refused, an offline sale keeps its earlier time
// written as the core writes its own, and a clock a day ahead is refused.
TEST_P(PhoneIntake, ASaleTimeTheBooksCanPlace) {
  using namespace std::chrono;
  ScopedClock clock(sys_days{year{2024} / 5 / 1} + hours{12});
  struct Case {
    const char* id;
    const char* sent;
    const char* stored;  // null: refused with `error`
    const char* error;
  };
  const Case cases[] = {
      {"empty", "", nullptr, "Heure de vente illisible"},
      {"short-month", "2024-3-31T10:00:00Z", nullptr, "Heure de vente illisible"},
      {"no-zone", "2024-04-30T10:00:00", nullptr, "Heure de vente illisible"},
      {"words", "hier", nullptr, "Heure de vente illisible"},
      {"ahead", "2024-05-03T12:00:00Z", nullptr, "Heure de vente dans le futur : vérifiez l'horloge du téléphone"},
      {"offline", "2024-04-28T09:15:30.250Z", "2024-04-28T09:15:30.250Z", ""},
      {"offset", "2024-05-01T00:30:00+02:00", "2024-04-30T22:30:00.000Z", ""},
      {"minutes-ahead", "2024-05-01T12:04:00Z", "2024-05-01T12:04:00.000Z", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    sales::Sale s = phone_sale(k.id);
    s.timestamp = k.sent;
    if (!k.stored) {
      EXPECT_EQ(error_text([&] { intake(s); }), k.error);
      EXPECT_FALSE(sales::sale_by_id(db(), k.id));
      continue;
    }
    EXPECT_FALSE(intake(s));
    EXPECT_EQ(sales::sale_by_id(db(), k.id)->timestamp, k.stored);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 3);
}

TEST_P(PhoneIntake, CashMovementByMethodAndSign) {
  sales::Sale card = phone_sale("card", 1, "card");
  sales::Sale zero = phone_sale("zero", 0);
  sales::Sale back = phone_sale("back", -5);
  for (sales::Sale* s : {&card, &zero, &back}) EXPECT_FALSE(intake(*s)) << s->id;
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'cash-for-back' AND type = 'return' AND amount = 50"),
            1);
}

TEST_P(PhoneIntake, StockRefusedButNeverHeldForConfirmation) {
  auto o = pos::pos_options_read(db());
  o.allow_negative_stock = false;
  pos::pos_options_write(db(), o);
  sales::Sale s = phone_sale("big", 50);
  const std::string error = error_text([&] { intake(s); });
  EXPECT_EQ(sales::refusal_code_for(error), "stock") << error;
  EXPECT_FALSE(sales::sale_by_id(db(), "big"));

  // Never held for the cashier's confirmation of a sale without stock.
  o.allow_negative_stock = true;
  o.confirm_sales_without_stock = true;
  pos::pos_options_write(db(), o);
  EXPECT_FALSE(intake(s));
  EXPECT_DOUBLE_EQ(stock("p1"), -40);
}

TEST_P(PhoneIntake, CustomerPaymentRecordedOnce) {
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -100)");
  auto pay = [&](const std::string& id, double amount) {
    return sales::intake_customer_payment(db(), id, "c1", amount, "u1", "Ana", "r1", "2024-05-01");
  };
  EXPECT_FALSE(pay(" pay-1 ", 40));
  EXPECT_TRUE(pay("pay-1", 40));
  EXPECT_FALSE(pay("pay-3", 10));
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name) "
       "VALUES ('mv-x', 'add', 1, 't', '', 'u1', 'Ana')");
  // The id of another movement, or of this payment with another amount,
  // is not a replay: the money would be lost.
  EXPECT_EQ(error_text([&] { pay("mv-x", 1); }), "kr:credit.payment-id-reused");
  EXPECT_EQ(error_text([&] { pay("pay-1", 41); }), "kr:credit.payment-id-reused");
  EXPECT_TRUE(pay("pay-1", 40.005));
  // An id the system keeps for its own movements: the sale's cash later
  // booked under it would replace the payment.
  EXPECT_EQ(error_text([&] { pay("cash-for-s9", 5); }), "kr:credit.payment-id-reused");
  EXPECT_FALSE(pay("cash-deposit-s9", 5));
  EXPECT_EQ(error_text([&] { pay(" ", 5); }), "A payment requires an id");
  // It becomes the drawer movement's id: bounded as every id the core takes.
  for (const std::string& id : {std::string("pay\n4"), std::string(129, 'p')})
    EXPECT_EQ(error_text([&] { pay(id, 5); }), std::string(kIdInvalid));
  EXPECT_EQ(error_text([&] { pay("pay-2", 500); }), R"(kr:credit.settle-too-much {"available":45.0})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'pay-1' AND amount = 40"), 1);
  // Taken on a phone by someone else while Ana's drawer is open on the
  // register: the cash is in the phone holder's hand, not in her drawer.
  const auto drawer = [&] {
    return db().run([](db::Connection& c) {
      return c.one("SELECT expected_cash FROM work_sessions WHERE status = 'active'", {},
                   [](const db::Row& r) { return r.real(0); });
    });
  };
  const double before = drawer();
  EXPECT_FALSE(sales::intake_customer_payment(db(), "pay-bob", "c1", 5, "u2", "Bob", "r1", "2024-05-01"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'pay-bob' AND session_id IS NULL"), 1);
  EXPECT_DOUBLE_EQ(drawer(), before);
}

KR_BOTH_DIALECTS(PhoneIntake);

TEST(RefusalCodeFor, ByCodeThenByWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"kr:day.required", "day-closed"},
      {"kr:day.previous-open", "day-closed"},
      {R"(kr:credit.limit {"limit":10.0,"owed":20.0})", "credit-limit"},
      {"kr:session.counting", "refused"},
      {"kr:session.not-yours", "no-cashier"},
      {"kr:customer.not-found", "not-found"},
      {R"(kr:credit.settle-too-much {"available":1.0})", "owes-less"},
      {R"(kr:stock.insufficient {"inStock":1.0,"name":"x"})", "stock"},
      {"kr:checkout.attempt-reused", "id-used"},
      {"kr:credit.payment-id-reused", "id-used"},
      {"Sale not found", "not-found"},
      {"An open business day is required before collecting credit", "day-closed"},
      {"No active cashier session", "no-cashier"},
      {"Stock insuffisant pour x", "stock"},
      {"Confirmation requise", "stock"},
      {"CREDIT_LIMIT_EXCEEDED", "credit-limit"},
      {"id already used for a different sale", "id-used"},
      {"no outstanding credit", "owes-less"},
      {"stock insuffisant", "refused"},  // case-sensitive
      {"database is locked", "refused"},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(sales::refusal_code_for(text), code) << text;
}

// A line of no article (a free "misc-" line, an article purged from the bin)
// has no stock to check or move, whatever the stock rules; a line of an
// article in the bin is refused until it is restored: booked without its
// stock, the restore brought back the units the phone sold.
TEST_P(PhoneIntake, LinesOfNoArticleAndOfTheBin) {
  add_product("p9", 5, 4, 10);
  db::delete_product_to_bin(db(), "p9", "u1");
  struct Case {
    bool negative_stock;
    bool confirm_without_stock;
  };
  int n = 0;
  for (const Case& c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
    auto o = pos::pos_options_read(db());
    o.allow_negative_stock = c.negative_stock;
    o.confirm_sales_without_stock = c.confirm_without_stock;
    pos::pos_options_write(db(), o);
    const std::string at = std::to_string(++n);
    sales::Sale free_line = phone_sale("misc-sale-" + at, 2);
    free_line.items[0].id = "misc-17000000000" + at;
    EXPECT_EQ(error_text([&] { intake(free_line); }), "<no error>") << at;
    sales::Sale binned = phone_sale("bin-sale-" + at, 2);
    binned.items[0].id = "p9";
    EXPECT_EQ(error_text([&] { intake(binned); }),
              "Article : cet article a été supprimé, restaurez-le depuis la corbeille")
        << at;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id LIKE 'misc-sale-%'"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE id LIKE 'bin-sale-%'"), 0);
  db::restore_archived_product(db(), "p9");
  sales::Sale restored = phone_sale("bin-sale-after", 2);
  restored.items[0].id = "p9";
  EXPECT_FALSE(intake(restored));
  EXPECT_DOUBLE_EQ(stock("p9"), 3);
}

}  // namespace
}  // namespace kr::test

namespace kr::test {
namespace {

// A sale of many lines of one article is drawn as its lines one by one
// would be, and one past the bound is refused whole.
TEST_P(PhoneIntake, ManyLinesOfOneArticleAndTheLineBound) {
  add_batch("p1", 600, 600, 3, "2024-02-01T00:00:00Z");
  in_tx([](db::Connection& c) { c.execute("UPDATE products SET stock = 610 WHERE id = 'p1'"); });
  struct Case {
    std::size_t lines;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{{sales::kMaxSaleLines, ""},
                                         {sales::kMaxSaleLines + 1, std::string(sales::kTooManyLines)}}) {
    sales::Sale s = phone_sale("many-" + std::to_string(c.lines), 1.2);
    s.items.assign(c.lines, s.items[0]);
    s.subtotal = s.total = 12.0 * static_cast<double>(c.lines);
    const double before = stock("p1");
    EXPECT_EQ(error_text([&] { intake(s); }), c.refusal.empty() ? "<no error>" : c.refusal) << c.lines;
    if (c.refusal.empty()) {
      double want = before;
      for (std::size_t i = 0; i < c.lines; ++i) want -= 1.2;
      EXPECT_EQ(stock("p1"), want);
      const auto stored = sales::sale_by_id(db(), s.id);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->items.size(), c.lines);
      // The first 10 at 4, the rest from the later layer at 3.
      EXPECT_DOUBLE_EQ(stored->items[0].cost, 4);
      EXPECT_DOUBLE_EQ(stored->items.back().cost, 3);
    } else {
      EXPECT_FALSE(sales::sale_by_id(db(), s.id));
      EXPECT_EQ(stock("p1"), before);
    }
  }
  expect_stock_invariant();
}

}  // namespace
}  // namespace kr::test
