// Sales rows back into records on both dialects: stored line and returned-id
// texts that no longer read fall back, other columns fail the whole row.
#include <gtest/gtest.h>

#include "db/error.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_row.h"
#include "tests/support/dialects.h"

namespace kr::sales {
namespace {

class SaleRow : public test::DialectTest {
 protected:
  void SetUp() override {
    DialectTest::SetUp();
    if (HasFailure() || IsSkipped()) return;
    // The sales columns with the schema's types in each dialect.
    conn_->batch(conn_->pick(
        "CREATE TABLE sales (id TEXT, timestamp TEXT, register_id TEXT, business_date TEXT, session_id TEXT,"
        " shift_id TEXT, items_json TEXT, subtotal REAL, discount REAL, total REAL, discount_type TEXT,"
        " payment_method TEXT, client_number INTEGER, cashier_name TEXT, cashier_id TEXT, client_id TEXT,"
        " refunded_items_json TEXT, fully_refunded INTEGER, stamp_duty REAL)",
        "CREATE TABLE sales (id TEXT PRIMARY KEY, timestamp TEXT NOT NULL, register_id TEXT, business_date TEXT,"
        " session_id TEXT, shift_id TEXT, items_json TEXT NOT NULL, subtotal DOUBLE PRECISION NOT NULL,"
        " discount DOUBLE PRECISION NOT NULL, total DOUBLE PRECISION NOT NULL, discount_type TEXT,"
        " payment_method TEXT NOT NULL, client_number INTEGER NOT NULL, cashier_name TEXT NOT NULL,"
        " cashier_id TEXT NOT NULL, client_id TEXT, refunded_items_json TEXT, fully_refunded BOOLEAN,"
        " stamp_duty DOUBLE PRECISION NOT NULL)"));
  }

  void insert(const Sale& s, std::optional<std::string> items_json = std::nullopt,
              std::optional<std::string> refunded_json = std::nullopt) {
    if (!refunded_json && s.refundedItems) refunded_json = json::to_json_text(*s.refundedItems);
    std::vector<db::Value> params{s.id,
                                  s.timestamp,
                                  s.registerId,
                                  s.businessDate,
                                  s.sessionId,
                                  s.shiftId,
                                  items_json.value_or(sale_items_json(s.items)),
                                  s.subtotal,
                                  s.discount,
                                  s.discountType,
                                  s.total,
                                  s.paymentMethod,
                                  s.clientNumber,
                                  s.cashierName,
                                  s.cashierId,
                                  s.clientId,
                                  refunded_json,
                                  s.fullyRefunded,
                                  s.stampDuty};
    conn_->execute(conn_->render("INSERT INTO sales (" + std::string(kSaleColumns) +
                                 ") VALUES ({p1},{p2},{p3},{p4},{p5},{p6},{p7},{p8},{p9},{p10},{p11},{p12},{p13},"
                                 "{p14},{p15},{p16},{p17},{p18},{p19})"),
                   params);
  }

  Sale read(const std::string& id) {
    return conn_->one(conn_->render("SELECT " + std::string(kSaleColumns) + " FROM sales WHERE id = {p1}"), {id},
                      [&](const db::Row& r) { return sqlite() ? read_sale_row(r) : read_sale_row_pg(r); });
  }

  static Sale full_sale() {
    Sale s;
    s.id = "s1";
    s.timestamp = "2024-05-01T10:00:00.000Z";
    s.registerId = "reg-1";
    s.businessDate = "2024-05-01";
    s.sessionId = "sess-1";
    s.shiftId = "shift-1";
    SaleItem line;
    line.id = "p1";
    line.name = "Pain";
    line.quantity = 2;
    line.price = 0.1 + 0.2;
    line.serials = {"SN1"};
    line.stockTracked = true;
    s.items = {line};
    s.subtotal = 0.6000000000000001;
    s.discount = 10;
    s.discountType = "percent";
    s.total = 0.54;
    s.stampDuty = 0;
    s.paymentMethod = "cash";
    s.clientNumber = -3;
    s.cashierName = "Amine";
    s.cashierId = "u1";
    s.clientId = "c1";
    s.refundedItems = std::vector<std::string>{"p1"};
    s.fullyRefunded = true;
    return s;
  }
};

TEST_P(SaleRow, ReadsBackWhatWasStored) {
  const Sale s = full_sale();
  insert(s);
  EXPECT_EQ(read("s1"), s);

  Sale bare;
  bare.id = "s2";
  bare.timestamp = "t";
  bare.paymentMethod = "card";
  insert(bare);
  EXPECT_EQ(read("s2"), bare);
}

TEST_P(SaleRow, StoredTextsThatNoLongerReadFallBack) {
  Sale s = full_sale();
  // A NaN price was written as null: the whole list reads as no lines.
  insert(s, R"([{"id":"p1","name":"Pain","quantity":1.0,"price":null}])", "not json");
  const Sale back = read("s1");
  EXPECT_TRUE(back.items.empty());
  EXPECT_FALSE(back.refundedItems);

  s.id = "s2";
  insert(s, "[]", "[]");
  EXPECT_EQ(read("s2").refundedItems, std::vector<std::string>{});
  s.id = "s3";
  insert(s, "[]", R"(["a",1])");
  EXPECT_FALSE(read("s3").refundedItems);
}

TEST_P(SaleRow, AColumnOfTheWrongTypeFailsTheRowNamingTheFirstInReadingOrder) {
  if (!sqlite()) GTEST_SKIP() << "PostgreSQL enforces the column types itself";
  conn_->batch("INSERT INTO sales (" + std::string(kSaleColumns) +
               ") VALUES (x'35', 't', NULL, NULL, NULL, NULL, x'37', 'x', 0, NULL, 0, 'cash', 1, 'A', 'u', NULL, NULL,"
               " NULL, 0)");
  auto err = [&] {
    try {
      conn_->one("SELECT " + std::string(kSaleColumns) + " FROM sales", {}, read_sale_row);
      return std::string("read");
    } catch (const Error& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(err(), "Invalid column type Blob at index: 6, name: items_json");
  conn_->batch("UPDATE sales SET items_json = '[]'");
  EXPECT_EQ(err(), "Invalid column type Blob at index: 0, name: id");
  conn_->batch("UPDATE sales SET id = 's'");
  EXPECT_EQ(err(), "Invalid column type Text at index: 7, name: subtotal");
  // A real column takes an INTEGER; the boolean is an INTEGER not 0.
  conn_->batch("UPDATE sales SET subtotal = 3, fully_refunded = 2");
  const Sale s = conn_->one("SELECT " + std::string(kSaleColumns) + " FROM sales", {}, read_sale_row);
  EXPECT_EQ(s.subtotal, 3.0);
  EXPECT_EQ(s.fullyRefunded, true);
}

KR_BOTH_DIALECTS(SaleRow);

TEST(ParseJsonColumn, ReturnedIdsOrNone) {
  EXPECT_EQ(parse_json_column(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parse_json_column("[]"), std::vector<std::string>{});
  EXPECT_FALSE(parse_json_column("null"));
  EXPECT_FALSE(parse_json_column(R"({"a":1})"));
  EXPECT_FALSE(parse_json_column(R"(["a"] x)"));
}

}  // namespace
}  // namespace kr::sales
