// Purchase drafts and the phone's draft intake, on both dialects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "db/error.h"
#include "db/frame/test_seam.h"
#include "db/open/open_database.h"
#include "db/util/ids.h"
#include "db/purchase_orders/phone_purchase_draft.h"
#include "db/purchase_orders/purchase_drafts.h"
#include "tests/db/purchase_orders/purchase_order_fixture.h"

namespace kr::test {
namespace {

using purchase_orders::PurchaseDraft;

// Each case runs once per dialect through KR_BOTH_DIALECTS, on the shop that the order fixture
// sets up. Drafts are saved through put() and read back through the two list reads, active and
// trash, so a draft's state is judged by which list shows it. The phone cases call the intake
// directly and then look at those same lists.
class PurchaseDraftTest : public PurchaseOrderTest {
 protected:
  // Fields not set here (supplier_name, note, amount_paid) keep their defaults, which the exact
  // JSON check below shows as null, null and 0.0. The caller gives updated_at because it decides
  // the draft's place in the list.
  static PurchaseDraft draft(const std::string& id, const std::string& updated_at, const std::string& store = "default") {
    PurchaseDraft d;
    d.id = id;
    d.store_id = store;
    d.user_id = "u1";
    d.supplier_id = "s1";
    d.document_date = "2026-03-02";
    d.discount = 1.5;
    d.items = nlohmann::json::parse(R"([{"productId":"p1","quantity":2}])");
    d.updated_at = updated_at;
    return d;
  }
  void put(const PurchaseDraft& d) { purchase_orders::purchase_draft_upsert(db(), d); }
  // Keeps the order of the read, so comparing these ids checks the sorting as well as the content.
  std::vector<std::string> active_ids(const std::string& store = "default") {
    std::vector<std::string> out;
    for (const auto& d : purchase_orders::purchase_drafts_read(db(), store)) out.push_back(d.id);
    return out;
  }
  std::vector<std::string> trash_ids(const std::string& store = "default") {
    std::vector<std::string> out;
    for (const auto& d : purchase_orders::load_archived_purchase_drafts(db(), store)) out.push_back(d.draft.id);
    return out;
  }
};

TEST_P(PurchaseDraftTest, DraftsGoToTheTrashAndComeBackInTheirPlace) {
  put(draft("d1", "2026-03-02T08:00:00.000Z"));
  put(draft("d2", "2026-03-02T09:00:00.000Z"));
  put(draft("d3", "2026-03-02T10:00:00.000Z", "other"));
  // Latest save first: d2 at 09:00 comes before d1 at 08:00. d3 is left out because it belongs to
  // another store.
  EXPECT_EQ(active_ids(), (std::vector<std::string>{"d2", "d1"}));
  EXPECT_TRUE(active_ids("nowhere").empty());

  purchase_orders::purchase_draft_archive(db(), "d2");
  purchase_orders::purchase_draft_archive(db(), "d2");  // already in the trash: nothing changes
  // Archiving an id that has no row passes silently, while taking such an id out of the trash is
  // an error.
  purchase_orders::purchase_draft_archive(db(), "unknown");
  EXPECT_EQ(active_ids(), (std::vector<std::string>{"d1"}));
  const auto trash = purchase_orders::load_archived_purchase_drafts(db(), "default");
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0].archived_by, "Utilisateur");
  // ordered_json keeps the keys as they were written. Plain json would sort them by name, and the
  // check of the field order would mean nothing.
  const auto j = nlohmann::ordered_json::parse(purchase_orders::write_archived_purchase_drafts(trash));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "storeId", "userId", "supplierId", "supplierName", "documentDate",
                                            "note", "discount", "amountPaid", "items", "updatedAt", "archivedAt",
                                            "archivedBy"}));

  // d1 exists but is active, and it gets the same answer as an id that was never saved.
  EXPECT_EQ(error_text([&] { purchase_orders::purchase_draft_unarchive(db(), "d1"); }),
            "Brouillon archivé introuvable");
  EXPECT_EQ(error_text([&] { purchase_orders::purchase_draft_unarchive(db(), "unknown"); }),
            "Brouillon archivé introuvable");
  purchase_orders::purchase_draft_unarchive(db(), "d2");
  EXPECT_EQ(active_ids(), (std::vector<std::string>{"d2", "d1"}));  // its old save time, its old place
  EXPECT_TRUE(trash_ids().empty());

  // Saving an archived draft's id brings it back; store and user stay the first ones.
  purchase_orders::purchase_draft_archive(db(), "d1");
  // The new save time of 11:00 replaces 08:00, so d1 now lists ahead of d2 at 09:00. Taking a
  // draft out of the trash keeps its time, but saving it again moves it.
  auto moved = draft("d1", "2026-03-02T11:00:00.000Z", "other");
  moved.user_id = "u2";
  put(moved);
  const auto back = purchase_orders::purchase_drafts_read(db(), "default");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].id, "d1");
  EXPECT_EQ(back[0].user_id, "u1");
  EXPECT_EQ(back[0].items, moved.items);
}

TEST_P(PurchaseDraftTest, TheLinesAreKeptAsTheCallerSentThem) {
  // The spaces are part of the id here: a direct save stores it untrimmed, whereas the phone
  // intake trims it.
  auto none = draft(" spaced ", "2026-03-02T08:00:00.000Z");
  // Null lines and an empty array stay distinct: null is stored as the text 'null' and must read
  // back as null, not as [].
  none.items = nullptr;
  put(none);
  auto empty = draft("empty", "2026-03-02T07:00:00.000Z");
  empty.items = nlohmann::json::array();
  put(empty);
  // Inserted by SQL because a save always writes well-formed JSON. Unreadable lines come back as
  // an empty array, so one bad row does not stop the whole list from loading. Its time of 06:00
  // puts it last.
  exec("INSERT INTO purchase_drafts (id, store_id, items, updated_at) VALUES ('bad', 'default', 'not json', "
       "'2026-03-02T06:00:00.000Z')");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = ' spaced ' AND items = 'null'"), 1);
  const auto list = purchase_orders::purchase_drafts_read(db(), "default");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0].items.is_null());
  EXPECT_EQ(list[1].items, nlohmann::json::array());
  EXPECT_EQ(list[2].items, nlohmann::json::array());
  // Compared as text, so field order, the nulls for unset fields and the 0.0 form of a whole
  // amount are all fixed.
  EXPECT_EQ(purchase_orders::write_purchase_draft(list[1]),
            R"({"id":"empty","storeId":"default","userId":"u1","supplierId":"s1","supplierName":null,)"
            R"("documentDate":"2026-03-02","note":null,"discount":1.5,"amountPaid":0.0,"items":[],)"
            R"("updatedAt":"2026-03-02T07:00:00.000Z"})");
  // A draft may also be an array read by position, with the id first and the store second. Missing
  // trailing elements are accepted, while the purchase order reader refuses an array that is too
  // short.
  const auto read = purchase_orders::read_purchase_draft(nlohmann::json::parse(R"(["x","s"])"));
  EXPECT_EQ(read.store_id, "s");
  EXPECT_TRUE(read.items.is_null());
}

TEST_P(PurchaseDraftTest, ANegativeDiscountOrPaymentIsRefusedAndNothingIsKept) {
  auto discount = draft("d1", "2026-03-02T08:00:00.000Z");
  discount.discount = -5;
  auto paid = draft("d2", "2026-03-02T08:00:00.000Z");
  paid.amount_paid = -0.01;
  const auto before = count("SELECT COUNT(*) FROM purchase_drafts");
  // Returns "kept" when the save goes through, so a missing refusal shows up as a plain text
  // mismatch. Only Error is caught; another exception type fails the test by itself.
  auto refusal = [&](const PurchaseDraft& d) {
    try {
      put(d);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string("kept");
  };
  EXPECT_EQ(refusal(discount), "La remise ne peut pas être négative");
  EXPECT_EQ(refusal(paid), "Le montant payé ne peut pas être négatif");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts"), before);
}

TEST_P(PurchaseDraftTest, APhoneDraftIsStoredOnceWhateverItsId) {
  using purchase_orders::DraftIntake;
  // The intake fills in what the phone left out: the id is trimmed to "ph-1", the empty store
  // becomes "default" and the empty time becomes the current one, 24 characters long like
  // 2026-03-02T08:00:00.000Z.
  auto pushed = draft("  ph-1 ", "");
  pushed.store_id = "";
  pushed.user_id = "u7";
  EXPECT_EQ(purchase_orders::phone_purchase_draft_sync(db(), pushed), DraftIntake::Saved);
  const auto stored = purchase_orders::purchase_drafts_read(db(), "default");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, "ph-1");
  EXPECT_EQ(stored[0].user_id, "u7");
  EXPECT_EQ(stored[0].updated_at.size(), 24u);

  // The tab is trimmed too, so this is the same draft. Its lines differ on purpose: if the second
  // push overwrote the first, the stored items would now be empty.
  auto again = draft("ph-1\t", "");
  again.items = nlohmann::json::array();
  EXPECT_EQ(purchase_orders::phone_purchase_draft_sync(db(), again), DraftIntake::Already);
  EXPECT_EQ(purchase_orders::purchase_drafts_read(db(), "default")[0].items, stored[0].items);

  // In the trash, or under another store: seen already, left where it is.
  purchase_orders::purchase_draft_archive(db(), "ph-1");
  EXPECT_EQ(purchase_orders::phone_purchase_draft_sync(db(), draft("ph-1", "")), DraftIntake::Already);
  EXPECT_EQ(trash_ids(), std::vector<std::string>{"ph-1"});
  put(draft("elsewhere", "2026-03-02T08:00:00.000Z", "shop-2"));
  // The push names store "default" and the row is in "shop-2", so the match has to be on the id
  // alone.
  EXPECT_EQ(purchase_orders::phone_purchase_draft_sync(db(), draft("elsewhere", "")), DraftIntake::Already);
  EXPECT_EQ(active_ids("shop-2"), std::vector<std::string>{"elsewhere"});

  // Posted under its id as request id: the row is gone, the push still answers already.
  post(example());
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = 'bc-1'"), 0);
  // Looking only among the drafts would find nothing and store the bon again, so the intake must
  // also look among the posted purchases.
  EXPECT_EQ(purchase_orders::phone_purchase_draft_sync(db(), draft("bc-1", "")), DraftIntake::Already);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = 'bc-1'"), 0);

  // An id made only of blanks is empty once trimmed. It raises an error instead of giving a
  // DraftIntake answer.
  EXPECT_EQ(error_text([&] { purchase_orders::phone_purchase_draft_sync(db(), draft(" \t ", "")); }),
            "A purchase requires an id");

  // A shop whose profile does not read takes no draft.
  exec("UPDATE store_profile SET profile_json = '{broken' WHERE singleton_key = 'active'");
  // Only the fact of an error is checked, not its text. This step stays last because the profile
  // remains unreadable for the rest of the test.
  EXPECT_NE(error_text([&] { purchase_orders::phone_purchase_draft_sync(db(), draft("ph-2", "")); }), "<no error>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = 'ph-2'"), 0);
}

// A phone sends its bon again (its first answer was lost) just as the PC
// receives that bon: the push that had found no purchase under its id yet
// must not store the bon again once the reception has removed it, or the PC
// lists as still to receive goods already in stock.
TEST_P(PurchaseDraftTest, APushSentAgainWhileThePcReceivesTheBonDoesNotBringItBack) {
  if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
  using purchase_orders::DraftIntake;
  ASSERT_EQ(purchase_orders::phone_purchase_draft_sync(db(), draft("ph-9", "")), DraftIntake::Saved);
  // The scope name is the one used in the arm strings below, which ties the armed statement
  // numbers to this push.
  const auto push = [&] {
    db::seam::CommandScope scope("phone-draft-intake");
    return purchase_orders::phone_purchase_draft_sync(db(), draft("ph-9", ""));
  };
  // The statement that follows the push's look for a purchase under its id.
  std::int64_t after_lookup = 0;
  // Makes the push fail at its first statement, then its second, and so on, until the failing one
  // printed on stderr is the lookup. If that is statement 3, after_lookup becomes 4 and the loop
  // ends. Finding the number this way keeps the test working when statements are added before the
  // lookup.
  for (std::int64_t n = 1; n < 20 && !after_lookup; ++n) {
    db::seam::arm("fail:phone-draft-intake:" + std::to_string(n));
    testing::internal::CaptureStderr();
    error_text([&] { push(); });
    if (testing::internal::GetCapturedStderr().find("statement: SELECT purchase_id FROM purchase_post_requests") !=
        std::string::npos)
      after_lookup = n + 1;
  }
  db::seam::disarm();
  // A lookup that was found gives at least 2, so 0 here means that it never appeared among the
  // statements tried.
  ASSERT_GT(after_lookup, 1);
  // The failed pushes must have left the draft in place, or the reception below would have nothing
  // to remove.
  ASSERT_EQ(active_ids(), std::vector<std::string>{"ph-9"});

  // The PC gets its own DbState on the same database, so it can post while the phone's push is
  // held up on db().
  const db::DatabaseTarget target = sqlite() ? db::DatabaseTarget(db::SqliteTarget{dir_ / "pos.sqlite"})
                                             : db::DatabaseTarget(db::PostgresTarget{pg_url()});
  db::DbState pc(db::ResolvedDbConfig{{}, target, {}}, db::open_database(target));
  const auto pause = std::filesystem::temp_directory_path() / ("kr-draft-intake-pause-" + new_id("t"));
  // Stopping at the statement after the lookup leaves the push with an outdated answer, "no
  // purchase under this id", while the reception runs.
  db::seam::arm("pause:phone-draft-intake:" + std::to_string(after_lookup) + ":" + pause.string());
  DraftIntake answered = DraftIntake::Saved;
  std::string failed;
  // The thread writes answered and failed, and they are read only after join(). Until the pause
  // file appears the main thread waits, so the reception cannot start before the push has done its
  // lookup.
  std::thread phone([&] { failed = error_text([&] { answered = push(); }); });
  while (!std::filesystem::exists(pause)) std::this_thread::yield();
  auto reception = example();
  reception.terms.request_id = "ph-9";
  // The outcome is kept as text and checked at the end. Leaving the test here would destroy a
  // thread that is still joinable, which terminates the program.
  const std::string received = error_text([&] { purchases::purchase_post(pc, reception); });
  // Lets the paused push go on, so it has to come before join().
  std::ofstream(pause.string() + ".go") << "go\n";
  phone.join();
  db::seam::disarm();
  std::filesystem::remove(pause);
  std::filesystem::remove(pause.string() + ".go");

  EXPECT_EQ(received, "<no error>");
  EXPECT_EQ(failed, "<no error>");
  // answered starts as Saved, so Already can only come from the push itself.
  EXPECT_EQ(answered, DraftIntake::Already);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purchase_drafts WHERE id = 'ph-9'"), 0);
  EXPECT_TRUE(active_ids().empty());
}

KR_BOTH_DIALECTS(PurchaseDraftTest);

}  // namespace
}  // namespace kr::test
