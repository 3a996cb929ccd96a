// Delivery notes on both dialects: numbering, what a line still has to
// deliver, refusals that write nothing, and the one cancel.
#include <gtest/gtest.h>

#include "tests/db/documents/documents_fixture.h"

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
