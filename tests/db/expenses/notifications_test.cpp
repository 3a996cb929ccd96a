// Notices on both dialects: what a stored notice must hold, when it shows
// (its bounds as instants), the computed families and their caps, read
// marks per user, and the order of the list.
#include <gtest/gtest.h>

#include <chrono>

#include "db/expenses/notifications.h"
#include "db/expenses/recurring_charges.h"
#include "db/util/clock.h"
#include "tests/db/expenses/expense_fixture.h"

namespace kr::test {
namespace {

using namespace std::chrono;
using expenses::AppNotification;

// The clock stands at 2025-03-10 12:00 UTC in every test here, so the visibility bounds, expiry
// dates and due dates below are chosen around that instant; moving it changes which notices
// appear.
class NotificationsTest : public ExpenseFixture {
 protected:
  // Rendering turns each {pN} into the dialect's own placeholder, so one SQL text serves both
  // databases. A number used twice, as {p1} often is below, binds the same parameter again.
  void exec(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    db().run([&](db::Connection& c) { c.execute(c.render(sql), params); });
  }
  // A notice that passes every check and has no visibility bounds, so a test changes just the
  // field it is about.
  AppNotification notice(const std::string& id, const std::string& level = "info") {
    AppNotification n;
    n.id = id;
    n.title = "Inventaire";
    n.message = "Samedi";
    n.level = level;
    n.created_at = "2025-03-01T08:00:00.000Z";
    n.created_by_name = "Gérant";
    return n;
  }
  // Ids come back in the order of the list itself, which lets the order test compare them
  // directly.
  std::vector<std::string> ids(const std::string& user = "u1") {
    std::vector<std::string> out;
    for (const auto& n : expenses::notifications_collect(db(), user)) out.push_back(n.id);
    return out;
  }
  // The result points into the caller's list, so that list must be kept in a variable for as long
  // as the pointer is used. An id that is not there gives null.
  const AppNotification* find(const std::vector<AppNotification>& list, const std::string& id) {
    for (const auto& n : list)
      if (n.id == id) return &n;
    return nullptr;
  }
  // 2025-03-10 at noon, UTC.
  ScopedClock clock_{sys_days{2025y / March / 10} + 12h};
};

TEST_P(NotificationsTest, StoredNoticesAreCheckedAndShownWithinTheirBounds) {
  // The first case breaks two rules at once, a blank title and a bad level, and expects the
  // title's error: this pins the order of the checks. An empty bound is refused as a malformed
  // date, not taken as no bound.
  struct Case {
    std::function<void(AppNotification&)> change;
    std::string error;
  } cases[] = {
      {[](auto& n) { n.title = "   "; n.level = "bad"; }, "Notification title and message are required"},
      {[](auto& n) { n.level = "Info"; }, "Unsupported notification level"},
      {[](auto& n) { n.visible_from = "2025-03-01"; }, "Notification visibility dates must be ISO-8601"},
      {[](auto& n) { n.visible_until = ""; }, "Notification visibility dates must be ISO-8601"},
      // The same instant written two ways.
      {[](auto& n) { n.visible_from = "2025-03-10T10:00:00Z"; n.visible_until = "2025-03-10T11:00:00+01:00"; },
       "Notification end must be after its start"},
  };
  // Each case starts from a fresh valid notice, so one case's change cannot cause the next one's
  // error.
  for (auto& c : cases) {
    auto n = notice("n0");
    c.change(n);
    EXPECT_EQ(error_of([&] { expenses::insert_app_notification(db(), n); }), c.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_notifications"), 0);

  auto until_now = notice("until-now");
  until_now.visible_until = "2025-03-10T13:00:00+01:00";  // this very instant: shown
  // 12:30 at +01:00 is 11:30 UTC, before the clock's noon, so the notice is over. Compared as
  // text, 12:30 would sort after 12:00 and the notice would still show.
  auto ended = notice("ended");
  ended.visible_until = "2025-03-10T12:30:00+01:00";  // an hour and a half ago, though later as text
  auto later = notice("later");
  later.visible_from = "2025-03-10T11:30:00-01:00";  // in half an hour, though earlier as text
  auto begun = notice("begun");
  // The start is exactly now, and counts as begun. The end is half a second later. Lower-case t
  // and z, a space for the T and a fraction must all be read as the same kind of instant.
  begun.visible_from = "2025-03-10t12:00:00.000z";
  begun.visible_until = "2025-03-10 12:00:00.5Z";
  for (const auto& n : {until_now, ended, later, begun}) expenses::insert_app_notification(db(), n);
  // Without bounds this notice would show, so its absence from the list below can come only from
  // archived_at being set, here to a text that is no date at all.
  auto archived = notice("archived");
  expenses::insert_app_notification(db(), archived);
  exec("UPDATE app_notifications SET archived_at = 'x' WHERE id = 'archived'");
  const auto shown = ids();
  // Compared as sets because these notices share one level and one creation time; the order has
  // its own test.
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), (std::set<std::string>{"until-now", "begun"}));
  // Kept as sent.
  const auto list = expenses::notifications_collect(db(), "u1");
  EXPECT_EQ(find(list, "until-now")->visible_until, "2025-03-10T13:00:00+01:00");
}

TEST_P(NotificationsTest, ComputedFamiliesAndTheirTexts) {
  // An article without a threshold asks for no alert, even with nothing left.
  exec("INSERT INTO products (id, name, stock, min_stock, is_active) VALUES ('p0', 'Sucre', 0, 0, {p1}), "
       "('p1', 'Riz', 3, 5, {p1}), ('p2', 'Sel', 2.5, 5, {p2}), ('p3', 'Thé', 9, 5, {p1}), "
       "('p4', 'Farine', 0, 2, {p1})",
       {sqlite() ? db::Value(std::int64_t{1}) : db::Value(true), sqlite() ? db::Value(std::int64_t{0}) : db::Value(false)});
  // The batches sit on the edges of the rule. 03-10 is today and still only close to expiry, 03-09
  // is expired, 04-09 is 30 days ahead and warned of, 04-10 is 31 days ahead and left out. A batch
  // with nothing left or with no expiry date gives no notice.
  struct Batch {
    std::string expiry;
    double qty;
  } batches[] = {{"2025-03-10", 4}, {"2025-03-09", 1.5}, {"2025-04-09", 2}, {"2025-04-10", 2}, {"2025-03-01", 0},
                 {"", 3}};
  for (const auto& b : batches)
    exec("INSERT INTO inventory_batches (product_id, initial_quantity, remaining_quantity, unit_cost, created_at, "
         "expiry_date) VALUES ('p3', 5, {p1}, 1, 'x', {p2})",
         {b.qty, b.expiry});
  // A customer owing 40, 10 of it overdue; another whose late part is paid.
  exec("INSERT INTO contacts (id, type, name, balance) VALUES ('c1', 'client', 'Lina', -40), "
       "('c2', 'client', 'Omar', -5)");
  // Lina owes 10 + 30 = 40, matching her balance of -40. Omar bought for 5 + 5 and pays 5 below,
  // which leaves his balance of -5.
  exec("INSERT INTO sales (id, timestamp, items_json, subtotal, total, payment_method, cashier_name, client_id) "
       "VALUES ('s1', '2025-01-01T10:00:00.000Z', '[]', 10, 10, 'credit', 'Ana', 'c1'), "
       "('s3', '2025-01-02T10:00:00.000Z', '[]', 30, 30, 'credit', 'Ana', 'c1'), "
       "('s2', '2025-01-01T10:00:00.000Z', '[]', 5, 5, 'credit', 'Ana', 'c2'), "
       "('s4', '2025-01-02T10:00:00.000Z', '[]', 5, 5, 'credit', 'Ana', 'c2')");
  // One sale of each customer fell due on 03-01, before the clock's day, and the other falls due
  // on 04-01. Omar's payment names him and no sale, so his notice stays away only if the money
  // goes to the sale due first.
  exec("INSERT INTO customer_credit_terms (sale_id, customer_id, due_date) VALUES ('s1', 'c1', '2025-03-01'), "
       "('s3', 'c1', '2025-04-01'), ('s2', 'c2', '2025-03-01'), ('s4', 'c2', '2025-04-01')");
  // Omar paid his late sale: what he still owes is not yet due.
  exec("INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id) VALUES "
       "('m1', 'add', 5, '2025-01-03T10:00:00.000Z', 'kr:note.credit-payment {\"name\":\"Omar\"}', 'u1', 'Ana', 'c2')");
  // Monthly from 02-10 and generated up to 03-10, this gives two occurrences: one a month late,
  // one due on the clock's own day.
  exec("INSERT INTO recurring_charges (id, label, category, amount, payment_method, frequency, start_date, created_at) "
       "VALUES ('ch', 'Loyer', 'Locaux', 987.5, 'bank', 'monthly', '2025-02-10', 'x')");
  expenses::recurring_occurrences_generate(db(), "2025-03-10", "x");

  const auto list = expenses::notifications_collect(db(), "u1");
  // Level, title and message are joined into one string so that a single comparison covers all
  // three, and a missing notice reads as "absent" instead of failing on a null pointer.
  auto msg = [&](const std::string& id) {
    const auto* n = find(list, id);
    return n ? n->level + " " + n->title + " | " + n->message : std::string("absent");
  };
  // The figures travel in a coded note that the screens word in the
  // reader's language and forms.
  EXPECT_EQ(msg("stock:p0"), "absent");
  // Nothing left makes it an error; p1 below, with 3 left of a threshold of 5, is only a warning.
  EXPECT_EQ(msg("stock:p4"), R"(error Stock faible | kr:note.low-stock {"name":"Farine","stock":0.0,"threshold":2.0})");
  EXPECT_EQ(msg("stock:p1"), R"(warning Stock faible | kr:note.low-stock {"name":"Riz","stock":3.0,"threshold":5.0})");
  EXPECT_EQ(msg("stock:p2"), "absent");  // inactive
  EXPECT_EQ(msg("stock:p3"), "absent");
  // Batch rows get their ids from the database, so notices are keyed by what follows the last
  // colon of their id, the expiry date. Comparing the whole map also shows that the other three
  // batches gave nothing.
  std::map<std::string, std::string> batch;
  for (const auto& n : list)
    if (n.source_kind == "batch") batch[n.id.substr(n.id.rfind(':') + 1)] = n.level + " " + n.title + " | " + n.message;
  EXPECT_EQ(batch, (std::map<std::string, std::string>{
                       {"2025-03-10", R"(warning Péremption proche | kr:note.batch-expiring {"date":"2025-03-10","name":"Thé","quantity":4.0})"},
                       {"2025-03-09", R"(error Lot expiré | kr:note.batch-expired {"date":"2025-03-09","name":"Thé","quantity":1.5})"},
                       {"2025-04-09", R"(warning Péremption proche | kr:note.batch-expiring {"date":"2025-04-09","name":"Thé","quantity":2.0})"},
                   }));
  EXPECT_EQ(msg("overhead:obl-ch-2025-02-10"),
            R"(warning Charge échue | kr:note.charge-overdue {"due":"2025-02-10","label":"Loyer","left":987.5})");
  EXPECT_EQ(msg("overhead:obl-ch-2025-03-10"), "absent");  // due today
  EXPECT_EQ(msg("customer-credit-overdue:c1"),
            R"(warning Crédit client en retard | kr:note.credit-overdue {"name":"Lina","overdue":10.0,"owed":40.0})");
  EXPECT_EQ(msg("customer-credit-overdue:c2"), "absent");
  // A computed notice has no stored row to take its stamp from: it carries the clock's time and
  // the system's name.
  const auto* computed = find(list, "stock:p4");
  EXPECT_EQ(computed->created_by_name, "Système");
  EXPECT_EQ(computed->created_at, "2025-03-10T12:00:00+00:00");
  EXPECT_FALSE(computed->visible_from || computed->visible_until);
}

TEST_P(NotificationsTest, ReadMarksPerUserAndTheListsOrder) {
  exec("INSERT INTO products (id, name, stock, min_stock, is_active) VALUES ('p0', 'Sucre', 0, 1, {p1})",
       {sqlite() ? db::Value(std::int64_t{1}) : db::Value(true)});
  auto old_info = notice("old-info");
  old_info.created_at = "2025-01-01T00:00:00.000Z";
  auto new_info = notice("new-info");
  new_info.created_at = "2025-03-02T00:00:00.000Z";
  auto warning = notice("warn", "warning");
  for (const auto& n : {old_info, warning, new_info}) expenses::insert_app_notification(db(), n);
  // Among unread notices the level comes before the age: "warn" is older than "new-info" and still
  // precedes it. Within one level the newest is first.
  EXPECT_EQ(ids("u1"), (std::vector<std::string>{"stock:p0", "warn", "new-info", "old-info"}));
  // Marking twice must succeed and keep one row, and an id that matches no notice is recorded as
  // well, hence two rows in all.
  expenses::notification_read_mark(db(), "stock:p0", "u1");
  expenses::notification_read_mark(db(), "stock:p0", "u1");
  expenses::notification_read_mark(db(), "nothing-at-all", "u1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notification_reads"), 2);
  // A read error comes after an unread info; another user's list is his own.
  EXPECT_EQ(ids("u1"), (std::vector<std::string>{"warn", "new-info", "old-info", "stock:p0"}));
  EXPECT_EQ(ids("u2").front(), "stock:p0");
}

// A computed notice's id is its subject's id behind a prefix: an article
// whose id has the longest length an id may have still gives a notice that
// each reader can mark read, so that it leaves the unread count.
TEST_P(NotificationsTest, ANoticeAboutAnArticleOfTheLongestIdIsMarkedRead) {
  // With its prefix "stock:" the notice's id has 6 + 128 = 134 bytes, more than a plain id may
  // have, so marking it read must allow for the prefix.
  const std::string article(128, 'p');
  exec("INSERT INTO products (id, name, stock, min_stock, is_active) VALUES ({p1}, 'Sucre', 0, 1, {p2})",
       {article, sqlite() ? db::Value(std::int64_t{1}) : db::Value(true)});
  ASSERT_EQ(ids("u1"), (std::vector<std::string>{"stock:" + article}));
  EXPECT_EQ(error_of([&] { expenses::notification_read_mark(db(), "stock:" + article, "u1"); }), "<no error>");
  EXPECT_TRUE(expenses::notifications_collect(db(), "u1").at(0).read);
  // Other ids keep the bounds every id has.
  EXPECT_NE(error_of([&] { expenses::notification_read_mark(db(), "stock:" + article + "x", "u1"); }), "<no error>");
  EXPECT_NE(error_of([&] { expenses::notification_read_mark(db(), std::string(129, 'n'), "u1"); }), "<no error>");
}

TEST_P(NotificationsTest, FiftyOfEachComputedFamily) {
  // Weekly dates from 2023-11-01 to 2025-03-10 come to 71, well past the cap of 50.
  exec("INSERT INTO recurring_charges (id, label, category, amount, payment_method, frequency, start_date, created_at) "
       "VALUES ('ch', 'Abonnement', 'Services', 5, 'bank', 'weekly', '2023-11-01', 'x')");
  expenses::recurring_occurrences_generate(db(), "2025-03-10", "x");
  // Guards the test itself: with 50 occurrences or fewer, the size checked below would say nothing
  // about a cap.
  ASSERT_GE(count("SELECT COUNT(*) FROM recurring_charge_occurrences"), 60);
  std::vector<std::string> overhead;
  for (const auto& n : expenses::notifications_collect(db(), "u1"))
    if (n.source_kind == "recurring-charge") overhead.push_back(n.id);
  // The cap drops the most recent debts, since the very first due date is still at the head.
  ASSERT_EQ(overhead.size(), 50u);
  EXPECT_EQ(overhead.front(), "overhead:obl-ch-2023-11-01");  // the oldest first
}

KR_BOTH_DIALECTS(NotificationsTest);

}  // namespace
}  // namespace kr::test
