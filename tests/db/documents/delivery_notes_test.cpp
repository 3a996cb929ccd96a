// Delivery notes on both dialects: numbering, what a line still has to
// deliver, refusals that write nothing, and the one cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/frame/pg_connection.h"
#include "tests/db/documents/documents_fixture.h"
#include "tests/support/pg.h"

namespace kr::test {
namespace {

class DeliveryNotes : public DocumentsTest {
 protected:
  documents::DeliveryNote cancel(const std::string& id, const std::string& reason) {
    return documents::delivery_note_cancel_post(db(), id, reason, "u9");
  }
};

TEST_P(DeliveryNotes, IssueDeliversWhatIsLeftAndCancelFreesIt) {
  add_sale("s1", 550, {{"p1", "Cahier", 5, 100, 19}, {"p2", "Stylo", 1, 50, 0}});
  const auto first = deliver("s1", {{1, 3}}, " à l'arrière ");
  EXPECT_EQ(first.number, "BL-" + year_now() + "-000001");
  EXPECT_EQ(first.driver, "");
  EXPECT_EQ(first.note, "à l'arrière");
  EXPECT_EQ(first.customerName, "Client n°7");
  EXPECT_FALSE(first.customerId);
  EXPECT_EQ(first.status, "issued");
  ASSERT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(first.lines[0].productId, "p1");

  // Sold 5, delivered 3: 2.01 is too much, 2 (and a hair more) is not.
  EXPECT_EQ(error_text([&] { deliver("s1", {{1, 2.01}}); }), "Quantité non disponible à livrer pour Cahier");
  const auto second = deliver("s1", {{2, 1}, {1, 2.0000005}});
  EXPECT_EQ(second.number, "BL-" + year_now() + "-000002");
  EXPECT_EQ(second.lines[0].lineNo, 1);
  EXPECT_EQ(second.lines[0].sourceLineNo, 2);

  EXPECT_EQ(error_text([&] { cancel(first.id, "ab"); }), "Indiquez un motif d'annulation");
  const auto cancelled = cancel(first.id, " abc ");
  EXPECT_EQ(cancelled.status, "cancelled");
  EXPECT_EQ(cancelled.cancellationReason, "abc");
  EXPECT_EQ(cancelled.cancelledBy, "u9");
  EXPECT_EQ(error_text([&] { cancel(first.id, "encore"); }), "Bon de livraison absent ou déjà annulé");
  EXPECT_EQ(error_text([&] { cancel("nope", "motif"); }), "Bon de livraison absent ou déjà annulé");
  EXPECT_EQ(cancel(second.id, "éé").status, "cancelled");  // four bytes
  EXPECT_EQ(deliver("s1", {{1, 5}}).number, "BL-" + year_now() + "-000003");

  const auto all = documents::delivery_notes_list_all(db());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].number, "BL-" + year_now() + "-000003");
  EXPECT_EQ(all[2].cancellationReason, "abc");
  EXPECT_EQ(json::to_json_text(all[2]), json::to_json_text(cancelled));
}

TEST_P(DeliveryNotes, RefusalsWriteNothingAndUseNoNumber) {
  add_sale("s1", 225);
  add_sale("zero", 0);
  deliver("s1", {{1, 1}});
  const std::string before = table_dump();
  struct Case {
    const char* name;
    std::string sale;
    std::vector<std::pair<std::int64_t, double>> lines;
    std::string note;
    std::string error;
  };
  const Case cases[] = {
      {"1001-byte note", "s1", {{1, 1}}, std::string(999, 'a') + "é", "Note trop longue"},
      {"no line", "s1", {}, "", "Choisissez au moins une quantité à livrer"},
      {"line 0", "s1", {{0, 1}}, "", "Ligne de vente invalide"},
      {"a line twice", "s1", {{1, 0.5}, {1, 0.5}}, "", "Une ligne de vente ne peut apparaître qu'une fois"},
      {"past the end", "s1", {{3, 1}}, "", "Ligne de vente introuvable"},
      {"quantity 0", "s1", {{2, 0}}, "", "Quantité non disponible à livrer pour Stylo"},
      {"sale of 0", "zero", {{1, 1}}, "", "Une livraison exige une vente positive"},
      {"no sale", "nope", {{1, 1}}, "", "Vente introuvable"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(error_text([&] { deliver(k.sale, k.lines, k.note); }), k.error);
  }
  EXPECT_EQ(table_dump(), before);
  // A note of exactly 1000 bytes passes; the next number follows on.
  EXPECT_EQ(deliver("s1", {{1, 1}}, std::string(998, 'a') + "é").number, "BL-" + year_now() + "-000002");
}

// Goods the customer was paid back for are not handed over on top: a
// refunded line has nothing left to deliver, and a sale refunded whole
// takes no note at all; the lines not refunded still deliver.
TEST_P(DeliveryNotes, RefundedGoodsAreNotDelivered) {
  add_sale("s1", 550, {{"p1", "Cahier", 5, 100, 19}, {"p2", "Stylo", 1, 50, 0}});
  add_sale("s2", 225);
  refund("s1", {"p2"});
  refund("s2", {"p1", "p2"});
  exec("UPDATE sales SET fully_refunded = " + std::string(sqlite() ? "1" : "TRUE") + " WHERE id = 's2'");
  const std::string before = table_dump();
  EXPECT_EQ(error_text([&] { deliver("s1", {{2, 1}}); }), "Ligne remboursée, rien à livrer pour Stylo");
  EXPECT_EQ(error_text([&] { deliver("s1", {{1, 1}, {2, 1}}); }), "Ligne remboursée, rien à livrer pour Stylo");
  EXPECT_EQ(error_text([&] { deliver("s2", {{1, 1}}); }), "Une livraison exige une vente positive");
  EXPECT_EQ(table_dump(), before);
  EXPECT_EQ(deliver("s1", {{1, 5}}).number, "BL-" + year_now() + "-000001");
}

// Until `done`, or until `n` sessions of the database wait for a lock: true
// when they do.
bool waits_for_locks(const std::string& url, int n, const std::atomic<bool>& done) {
  auto watcher = db::PgConnection::connect(url);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (watcher->one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname=current_database() AND "
                     "wait_event_type='Lock'",
                     {}, [](const db::Row& r) { return r.i64(0); }) >= n)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Another till refunds the sale, whole or one line, while this one issues
// its note: the note waits for the refund and then refuses what it refunded.
TEST_P(DeliveryNotes, ANoteWaitsForTheRefundOfAnotherTill) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  struct Case {
    const char* name;
    const char* refund;
    std::vector<std::pair<std::int64_t, double>> lines;
    std::string error;
  };
  const Case cases[] = {
      {"whole", "refunded_items_json = '[\"p1\",\"p2\"]', fully_refunded = TRUE", {{1, 1}},
       "Une livraison exige une vente positive"},
      {"one line", "refunded_items_json = '[\"p1\"]'", {{1, 1}, {2, 1}}, "Ligne remboursée, rien à livrer pour Cahier"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string sale = "s" + std::to_string(++n);
    add_sale(sale, 225);
    auto other = connect();
    other->batch("BEGIN");
    other->execute("SELECT id FROM sales WHERE id = $1 FOR UPDATE", {sale});
    other->execute("UPDATE sales SET " + std::string(k.refund) + " WHERE id = $1", {sale});
    std::atomic<bool> done{false};
    std::string error;
    std::thread till([&] {
      error = error_text([&] { deliver(sale, k.lines); });
      done = true;
    });
    EXPECT_TRUE(waits_for_locks(pg_url(), 1, done));
    other->batch("COMMIT");
    till.join();
    EXPECT_EQ(error, k.error);
  }
  EXPECT_EQ(texts("SELECT number FROM delivery_notes"), std::vector<std::string>{});
}

// The reverse: a refund that comes while the note is being issued waits for
// it, so the refund is the later of the two and both stand as they were made.
TEST_P(DeliveryNotes, ARefundWaitsForTheNoteBeingIssued) {
  if (sqlite()) GTEST_SKIP() << "several tills share only a PostgreSQL database";
  add_sale("s0", 225);
  add_sale("s1", 225);
  deliver("s0", {{1, 1}});  // this year's counter row, for the holder below
  auto counter = connect();
  counter->batch("BEGIN");
  counter->execute("SELECT next_number FROM delivery_note_sequences FOR UPDATE");
  std::atomic<bool> issued{false}, refunded{false};
  documents::DeliveryNote note;
  std::thread till([&] {
    note = deliver("s1", {{1, 2}, {2, 1}});
    issued = true;
  });
  ASSERT_TRUE(waits_for_locks(pg_url(), 1, issued));
  std::thread refund_till([&] {
    auto c = connect();
    c->batch("BEGIN");
    c->execute("SELECT id FROM sales WHERE id = 's1' FOR UPDATE");
    c->execute("UPDATE sales SET refunded_items_json = '[\"p1\"]' WHERE id = 's1'");
    c->batch("COMMIT");
    refunded = true;
  });
  EXPECT_TRUE(waits_for_locks(pg_url(), 2, refunded));
  EXPECT_FALSE(refunded);  // the refund waits behind the note
  counter->batch("COMMIT");
  till.join();
  refund_till.join();
  EXPECT_EQ(note.number, "BL-" + year_now() + "-000002");
  EXPECT_EQ(texts("SELECT refunded_items_json FROM sales WHERE id = 's1'"), std::vector<std::string>{"[\"p1\"]"});
  // After the refund, its line has nothing left to deliver.
  EXPECT_EQ(error_text([&] { deliver("s1", {{1, 1}}); }), "Ligne remboursée, rien à livrer pour Cahier");
}

TEST_P(DeliveryNotes, DraftsReadAsObjectsOrPairs) {
  const auto drafts = documents::read_delivery_drafts(
      nlohmann::json::parse(R"([{"sourceLineNo":2,"quantity":1.5,"x":0},[1,3]])"));
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts[0].sourceLineNo, 2);
  EXPECT_EQ(drafts[0].quantity, 1.5);
  EXPECT_EQ(drafts[1].sourceLineNo, 1);
  EXPECT_EQ(drafts[1].quantity, 3);
  EXPECT_NE(error_text([] { documents::read_delivery_drafts(nlohmann::json::parse(R"(["x"])")); })
                .find("struct DeliveryNoteLineDraft"),
            std::string::npos);
}

KR_BOTH_DIALECTS(DeliveryNotes);

}  // namespace
}  // namespace kr::test
