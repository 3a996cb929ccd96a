// Quotes and customer orders on both dialects: new ids, the moves each kind
// allows, refusals, and the conversion by a checkout.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "db/documents/sales_document.h"
#include "db/frame/pg_connection.h"
#include "db/sales/sale_store.h"
#include "db/sales/source_document.h"
#include "tests/db/documents/documents_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

using documents::SalesDocument;

// Shared setup for the tests below: `quote` and `order` build valid drafts in memory, and the
// other helpers send them through the functions under test. Saves run as u1/Ana and moves as
// u2/Bruno, so a row shows which of the two wrote it last.
class SalesDocuments : public DocumentsTest {
 protected:
  // A draft that passes every save check, so a test changes only what it wants refused. An empty
  // id asks the save for a new one. The user id is false on purpose, to show that it is not taken
  // from the payload.
  static SalesDocument quote(const std::string& id = "") {
    SalesDocument d;
    d.id = id;
    d.kind = "proforma";
    d.status = "draft";
    // The outer braces are the list, the next pair its single line, the innermost the key and
    // value pairs. Dropping a level would change the JSON built.
    d.items = nlohmann::json::array({{{"productId", "p1"}, {"quantity", 2}}});
    d.subtotal = 200;
    d.total = 200;
    d.discountType = "percent";
    d.userId = "forged";
    return d;
  }
  static SalesDocument order(const std::string& id = "") {
    SalesDocument d = quote(id);
    d.kind = "order";
    d.customerId = "c1";
    return d;
  }
  SalesDocument save(SalesDocument d) { return documents::sales_document_upsert(db(), std::move(d), "u1", "Ana"); }
  SalesDocument move(const std::string& id, const std::string& status) {
    return documents::sales_document_status_set(db(), id, status, "u2", "Bruno");
  }
  // Calls the settling step directly, inside a transaction as at a checkout, without making a sale
  // first.
  void convert(const std::string& id, const std::string& sale) {
    in_tx([&](db::Connection& c) { sales::settle_source_document(c, id, sale, "2025-03-01T10:00:00.000Z"); });
  }
};

TEST_P(SalesDocuments, SaveGivesANewIdAndAnswersTheStoredRow) {
  // An id of blanks counts as none, so the save draws one whose prefix follows the kind.
  const SalesDocument d = save(quote("  "));
  EXPECT_TRUE(d.id.starts_with("pro-")) << d.id;
  EXPECT_EQ(d.createdAt, d.updatedAt);
  EXPECT_EQ(d.userId, "u1");  // the session's user, not the payload's
  EXPECT_EQ(d.userName, "Ana");
  EXPECT_TRUE(save(order()).id.starts_with("ord-"));

  // A re-save updates the row and keeps what only the row may say.
  SalesDocument again = d;
  // The first two values must be ignored: the creation time stays, and a sale id cannot be set by
  // a save. The status and items are the real edit, and a bare 0 is accepted as an item.
  again.createdAt = "1999-01-01T00:00:00.000Z";
  again.convertedSaleId = "sale-x";
  again.status = "sent";
  again.items = nlohmann::json::array({0});
  const SalesDocument stored = save(again);
  EXPECT_EQ(stored.id, d.id);
  EXPECT_EQ(stored.createdAt, d.createdAt);
  EXPECT_FALSE(stored.convertedSaleId);
  EXPECT_EQ(stored.items, nlohmann::json::array({0}));
  // Two rows are the first quote and the order; the re-save added none.
  EXPECT_EQ(documents::load_sales_documents(db()).size(), 2u);
}

TEST_P(SalesDocuments, RefusalsWriteNothing) {
  // Stored and moved to sent because the "back to draft" and "quote to order" cases need an
  // existing row that has left draft.
  save(quote("q-sent"));
  // The one who moved it is recorded, as for a save.
  const SalesDocument sent = move("q-sent", "sent");
  EXPECT_EQ(sent.userId, "u2");
  EXPECT_EQ(sent.userName, "Bruno");
  struct Case {
    const char* name;
    // Applied to a fresh `quote()` for each case, so no change leaks into the next.
    std::function<void(SalesDocument&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"bad status", [](SalesDocument& d) { d.status = "ready"; }, "Invalid sales document kind or status"},
      {"no items", [](SalesDocument& d) { d.items = nlohmann::json::array(); }, "A sales document must contain at least one item"},
      {"items object", [](SalesDocument& d) { d.items = nlohmann::json::object(); }, "A sales document must contain at least one item"},
      {"order without customer", [](SalesDocument& d) { d.kind = "order"; d.customerId = "   "; }, "A customer order requires an associated customer"},
      {"negative discount", [](SalesDocument& d) { d.discount = -1; }, "Sales document totals are invalid"},
      {"new and sent", [](SalesDocument& d) { d.id = "q-new"; d.status = "sent"; }, "A new sales document must start as a draft"},
      {"back to draft", [](SalesDocument& d) { d.id = "q-sent"; }, "Document kind or status cannot be changed that way"},
      {"quote to order", [](SalesDocument& d) { d.id = "q-sent"; d.kind = "order"; d.customerId = "c"; d.status = "sent"; }, "Invalid sales document kind or status"},
  };
  const auto before = json::to_json_text(documents::load_sales_documents(db()));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SalesDocument d = quote();
    k.change(d);
    EXPECT_EQ(error_text([&] { save(d); }), k.error);
  }
  EXPECT_EQ(json::to_json_text(documents::load_sales_documents(db())), before);
}

// A quote or order becomes one sale at the till: saved with more lines than
// a sale holds, it could never be sold. Refused whole, before any read, so
// even a closed document answers the cap; the sale's own cap passes.
TEST_P(SalesDocuments, NoMoreLinesThanASaleHolds) {
  // Each line has its own product id, so no two could count as one.
  auto lines = [](std::size_t n) {
    nlohmann::json items = nlohmann::json::array();
    for (std::size_t i = 0; i < n; ++i) items.push_back({{"productId", "p" + std::to_string(i)}, {"quantity", 1}});
    return items;
  };
  save(quote("q-closed"));
  move("q-closed", "cancelled");
  const auto before = json::to_json_text(documents::load_sales_documents(db()));
  // No id, an unknown id and a cancelled row, each with one line over the cap, must all give the
  // same answer.
  for (const char* id : {"", "q-new", "q-closed"}) {
    SCOPED_TRACE(id);
    SalesDocument d = quote(id);
    d.items = lines(sales::kMaxSaleLines + 1);
    EXPECT_EQ(error_text([&] { save(d); }), "Trop de lignes : 500 au plus par document, partagez-le en plusieurs");
    d.kind = "order";
    // The customer is given so that the missing customer rule cannot be what refuses the order.
    d.customerId = "c1";
    EXPECT_EQ(error_text([&] { save(d); }), "Trop de lignes : 500 au plus par document, partagez-le en plusieurs");
  }
  EXPECT_EQ(json::to_json_text(documents::load_sales_documents(db())), before);
  SalesDocument full = quote("q-full");
  full.items = lines(sales::kMaxSaleLines);
  EXPECT_EQ(save(full).items.size(), sales::kMaxSaleLines);
}

TEST_P(SalesDocuments, MovesOfEachKind) {
  struct Case {
    std::string kind;
    // Empty means the case starts at draft. The steps are real moves, so {"accepted"} also shows
    // that a quote may go there straight from draft.
    std::vector<std::string> path;  // from draft to the starting status
    std::string to;
    bool allowed;
  };
  const Case cases[] = {
      {"proforma", {}, "sent", true},
      {"proforma", {"sent"}, "accepted", true},
      {"proforma", {"sent"}, "draft", false},
      {"proforma", {"accepted"}, "cancelled", true},
      {"proforma", {}, "converted", false},
      {"proforma", {"expired"}, "cancelled", false},
      {"order", {}, "confirmed", true},
      {"order", {}, "ready", false},
      {"order", {"confirmed"}, "fulfilled", true},
      {"order", {"confirmed", "ready"}, "cancelled", true},
      {"order", {"confirmed", "fulfilled"}, "fulfilled", true},
      {"order", {"cancelled"}, "draft", false},
  };
  int n = 0;
  for (const Case& k : cases) {
    const std::string from = k.path.empty() ? "draft" : k.path.back();
    SCOPED_TRACE(k.kind + " " + from + " -> " + k.to);
    // A row of its own for each case (doc-1, doc-2 and so on), so no case starts from a status
    // another left.
    const std::string id = "doc-" + std::to_string(++n);
    save(k.kind == "order" ? order(id) : quote(id));
    for (const auto& step : k.path) move(id, step);
    if (k.allowed)
      EXPECT_EQ(move(id, k.to).status, k.to);
    else
      EXPECT_EQ(error_text([&] { move(id, k.to); }), "Cannot move " + k.kind + " from " + from + " to " + k.to);
  }
  EXPECT_EQ(error_text([&] { move("nope", "sent"); }), "Sales document does not exist");
}

TEST_P(SalesDocuments, CheckoutConvertsOnce) {
  save(quote("q1"));
  save(order("o1"));
  // Both are still drafts: settling needs no earlier move, and gives a quote the "converted"
  // status that a move by hand is refused.
  convert("q1", "sale-1");
  convert("o1", "sale-1");
  const auto all = documents::load_sales_documents(db());
  for (const auto& d : all) {
    EXPECT_EQ(d.status, d.kind == "order" ? "fulfilled" : "converted");
    EXPECT_EQ(d.convertedSaleId, "sale-1");
  }
  EXPECT_EQ(error_text([&] { convert("q1", "sale-2"); }), "kr:document.closed");
  EXPECT_EQ(error_text([&] { save(quote("q1")); }), "Document kind or status cannot be changed that way");
  // The save above asks for draft and fails on the status change. Keeping "converted" gets past
  // that check and reaches the one for closed documents.
  SalesDocument same = quote("q1");
  same.status = "converted";
  EXPECT_EQ(error_text([&] { save(same); }), "Completed or cancelled documents cannot be edited");
}

// Another till converts the quote while this one saves it: the save waits
// for the conversion and is refused, instead of putting the quote back on
// sale.
TEST_P(SalesDocuments, ASaveNeverUndoesAConversionOfAnotherTill) {
  if (sqlite()) GTEST_SKIP() << "one connection";
  save(quote("q1"));
  auto other = std::make_unique<db::DbState>(db().config(), db::PgConnection::connect(pg_url()));
  // `settled` tells that the row is changed but not committed; `release` lets the checkout finish.
  std::promise<void> settled, release;
  std::thread checkout([&] {
    other->transact([&](db::Connection& c) {
      sales::settle_source_document(c, "q1", "sale-1", "2025-03-01T10:00:00.000Z");
      settled.set_value();
      // Waiting inside the callback keeps the transaction open, and with it the lock the save must
      // meet.
      release.get_future().wait();
    });
  });
  // Without this wait the save could run first and succeed.
  settled.get_future().wait();
  SalesDocument edit = quote("q1");
  edit.items = nlohmann::json::array({1, 2});
  std::string error;
  std::thread saving([&] { error = error_text([&] { save(edit); }); });
  // The save waits for the conversion, not committed yet, then is refused.
  EXPECT_EQ(test::wait_for_lock_waiters(pg_url(), 1), "") << "the save waits for the checkout";
  // Must come before the joins: the save waits for the checkout, which waits for this, so joining
  // first would hang.
  release.set_value();
  saving.join();
  checkout.join();
  // The edit still says draft, so this text shows the save judged the row as committed by the
  // other till. `error` is read only after the join, when its thread is done.
  EXPECT_EQ(error, "Document kind or status cannot be changed that way");
  const auto stored = documents::load_sales_documents(db()).front();
  EXPECT_EQ(stored.status, "converted");
  EXPECT_EQ(stored.convertedSaleId, "sale-1");
}

// The TEST_P bodies run only through an instantiation, which this gives for each dialect.
KR_BOTH_DIALECTS(SalesDocuments);

}  // namespace
}  // namespace kr::test
