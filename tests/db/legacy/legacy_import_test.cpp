// The one-time import of the older application's stores, on both dialects:
// what goes in, what an earlier import or a stored row keeps out, and that
// a run cut at any statement and run again gives what one clean run gives.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "db/cash/cash_json.h"
#include "db/cash/cash_movements.h"
#include "db/cash/cash_operations.h"
#include "db/cash/shifts.h"
#include "db/cash/work_session_store.h"
#include "db/frame/test_seam.h"
#include "db/json/record.h"
#include "db/legacy/legacy_import.h"
#include "db/legacy/legacy_stores.h"
#include "db/registers/register_sessions.h"
#include "db/sales/cart_json.h"
#include "db/sales/sale_json.h"
#include "db/sales/sale_reads.h"
#include "db/sales/sale_row.h"
#include "db/settings/app_settings.h"
#include "db/users/seed_users.h"
#include "db/users/users_bootstrap.h"
#include "db/util/clock.h"
#include "tests/db/auth/auth_fixture.h"

namespace kr::legacy {
namespace {

using test::error_of;
using namespace std::string_literals;

// The third record repeats the id s1 with a later timestamp, total 9 and another cashier, so an
// import that overwrote or added duplicates would show at once. s2 leaves out registerId,
// businessDate and sessionId, which a sale may do. Several tests count on exactly two distinct ids
// here.
const std::string kSales = R"([
  {"id":"s1","timestamp":"2024-05-01T10:00:00.000Z","registerId":"register-main","businessDate":"2024-05-01",
   "sessionId":"ws-old","items":[{"id":"p1","name":"Pain","quantity":2,"price":1.5,"vatRate":9}],
   "subtotal":3,"discount":0,"total":3,"paymentMethod":"cash","clientNumber":1,"cashierName":"Amel","cashierId":"u1"},
  {"id":"s2","timestamp":"2024-05-02T11:00:00.000Z","items":[],"subtotal":0,"discount":0,"total":0,
   "paymentMethod":"card","clientNumber":2,"cashierName":"Amel","cashierId":"u1","refundedItems":[],"fullyRefunded":false},
  {"id":"s1","timestamp":"2030-01-01T00:00:00.000Z","items":[],"subtotal":9,"discount":0,"total":9,
   "paymentMethod":"cash","clientNumber":1,"cashierName":"Second","cashierId":"u1"}
])";
// sh1 uses camelCase keys and is closed; sh2 uses snake_case and is the one open shift, on
// register-main for 2024-05-02. The session tests depend on that register and date, because they
// decide which active session may stay active.
const std::string kShifts = R"([
  {"id":"sh1","registerId":"register-main","businessDate":"2024-05-01","openedByUserId":"u1","openedByUserName":"Amel",
   "openedAt":"2024-05-01T08:00:00.000Z","closedAt":"2024-05-01T20:00:00.000Z","status":"closed","openingFloat":50,
   "closingBalance":53,"totalSales":3},
  {"id":"sh2","register_id":"register-main","business_date":"2024-05-02","opened_by_user_id":"u1",
   "opened_by_user_name":"Amel","opened_at":"2024-05-02T08:00:00.000Z","status":"open","opening_float":40}
])";
// ws-old and ws-new are both active on register-main, ws-other is active on register-2, for which
// kShifts has no shift, and ws-done has already ended. Together they take the import through its
// different ways of settling a session.
const std::string kSessions = R"([
  {"id":"ws-old","userId":"u1","userName":"Amel","registerId":"register-main","businessDate":"2024-05-01",
   "startTime":"2024-05-01T08:00:00.000Z","status":"active","salesTotal":3,"expectedCash":3},
  {"id":"ws-new","userId":"u1","userName":"Amel","registerId":"register-main","businessDate":"2024-05-02",
   "startTime":"2024-05-02T08:00:00.000Z","status":"active"},
  {"id":"ws-other","userId":"u2","userName":"Brahim","registerId":"register-2","businessDate":"2024-05-02",
   "startTime":"2024-05-02T09:00:00.000Z","status":"active"},
  {"id":"ws-done","userId":"u2","userName":"Brahim","registerId":"register-2","startTime":"2024-04-30T09:00:00.000Z",
   "endTime":"2024-04-30T18:00:00.000Z","status":"completed","actualCash":10}
])";
// The second m1 carries 999 so that a duplicate which replaced the first amount of 20 would be
// noticed. m2 names its user in snake_case and has no register or session.
const std::string kMovements = R"([
  {"id":"m1","type":"add","amount":20,"timestamp":"2024-05-01T09:00:00.000Z","note":"Fond","userId":"u1","userName":"Amel",
   "registerId":"register-main","sessionId":"ws-old"},
  {"id":"m2","type":"remove","amount":5.5,"timestamp":"2024-05-02T09:30:00.000Z","note":"","user_id":"u1","user_name":"Amel"},
  {"id":"m1","type":"add","amount":999,"timestamp":"2024-05-03T09:00:00.000Z","note":"twice","userId":"u1","userName":"Amel"}
])";
// Kept apart from the settings text so that tests can compare the stored profiles with the same
// list that was put in the file.
const std::string kProfiles =
    R"([{"id":"boss","name":"Nadia","role":"manager","passkey":"4711"},{"id":"till","name":"Yanis","role":"cashier","passkey":"5822","permissions":{"canProcessRefund":true}}])";
// The profiles are spliced in as a JSON array, not as a quoted string. The receipt value mixes
// text and a number inside an array, to show that a nested setting survives as JSON.
const std::string kSettingsStore = R"({"kr-user-profiles":)" + kProfiles +
                                   R"(,"store_name":"Épicerie du coin","cash_control_mode":"full","receipt":{"footer":["Merci",1]}})";
// Client 2 is the active one and holds the single line. bundleComponents is free-form JSON within
// that line, and must come back with its structure intact.
const std::string kMainCart =
    R"({"registerId":"register-main","activeClient":2,"discount":5,"discountType":"percent","updatedAt":"2024-05-02T12:00:00.000Z",)"
    R"("clientCarts":{"2":[{"id":"p1","name":"Pain","quantity":1,"price":1.5,"bundleComponents":{"x":[1]}}]},"assignedClients":{"2":"c1"},)"
    R"("ownerUserId":"u1","ownerUserName":"Amel"})";
// An empty list for client 1 and no owner or assigned clients: a cart with nothing in it is still
// a saved cart.
const std::string kOtherCart =
    R"({"registerId":"register-2","activeClient":1,"discount":0,"clientCarts":{"1":[]},"updatedAt":"2024-05-02T12:00:00.000Z"})";

// Each test gets its own stores folder under dir_, writes the files it needs, runs the import, and
// looks at the tables through dump() or the ordinary readers. undo() lets one test import several
// times into the same database.
class LegacyImport : public test::AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to
    // be checked here before dir_ is used.
    if (IsSkipped() || HasFatalFailure()) return;
    folder_ = dir_ / "stores";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // Disarmed before the base cleans up, since a failed ASSERT can leave the walk of
    // CutAnywhereThenRunAgain armed.
    db::seam::disarm();
    AuthTest::TearDown();
  }
  // Binary mode keeps bytes such as \xff as given. An existing file is replaced, and the temporary
  // stream closes at the end of the statement, so the text is on file before the import opens it.
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name, std::ios::binary) << text; }
  void write_all() {
    write("sales.json", kSales);
    write("shifts.json", kShifts);
    write("sessions.json", kSessions);
    write("cash-movements.json", kMovements);
    write("settings-store.json", kSettingsStore);
    write("register-main.session.json", kMainCart);
    write("register-2.session.json", kOtherCart);
  }
  // The seed list goes in as well because stored profiles may be replaced when they are still
  // those defaults.
  void import() { import_legacy_json_stores(db(), folder_, users::default_seed_users_text()); }
  bool marked(std::string_view id) { return users::migration_applied(db(), id); }

  // Every row the import may write, as text.
  std::string dump() {
    // Each query has an ORDER BY on its key, so equal rows give equal text; without it, the order
    // would be the database's choice and two dumps could differ for no reason.
    return db().run([](db::Connection& c) {
      std::string out;
      const auto rows = [&](const std::string& sql, auto read) {
        for (const auto& r : c.list(sql, {}, read)) out += json::to_json_text(r) + "\n";
      };
      // The same column list is read on both dialects, but the sale reader differs, hence the
      // choice by is_sqlite().
      rows("SELECT " + std::string(sales::kSaleColumns) + " FROM sales ORDER BY id",
           [&](const db::Row& r) { return c.is_sqlite() ? sales::read_sale_row(r) : sales::read_sale_row_pg(r); });
      rows("SELECT " + std::string(cash::kShiftColumns) + " FROM shifts ORDER BY id", cash::shift_row);
      rows("SELECT " + std::string(cash::kSessionColumns) + " FROM work_sessions ORDER BY id", cash::work_session_row);
      rows("SELECT id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, session_id, "
           "shift_id, source_id FROM cash_movements ORDER BY id",
           cash::cash_movement_row);
      c.each("SELECT register_id, client_carts_json, assigned_clients_json, owner_user_name FROM register_sessions "
             "ORDER BY register_id",
             {}, [&](const db::Row& r) {
               out += r.text(0) + " " + r.text(1) + " " + r.text(2) + " " + r.text(3) + "\n";
             });
      // Limited to the four keys of kSettingsStore, so other settings in the database do not enter
      // the comparison. updated_at is included so that a rewrite of the same value at a later time
      // still changes the dump.
      c.each("SELECT key, value_json, updated_at FROM app_settings WHERE key IN "
             "('kr-user-profiles', 'store_name', 'cash_control_mode', 'receipt') ORDER BY key",
             {}, [&](const db::Row& r) { out += r.text(0) + "=" + r.text(1) + " @" + r.text(2) + "\n"; });
      // applied_at serves the same purpose for the marks: setting one again at another time would
      // show.
      c.each("SELECT id, applied_at FROM schema_migrations WHERE id LIKE 'legacy-json-%' ORDER BY id", {},
             [&](const db::Row& r) { out += r.text(0) + " @" + r.text(1) + "\n"; });
      return out;
    });
  }
  // Back to the database before any import.
  void undo() {
    // The marks have to go together with the rows, or the next import would turn back at once.
    // Users are left in place, which the profiles test relies on for its second half.
    db().run([](db::Connection& c) {
      c.batch("DELETE FROM sales; DELETE FROM shifts; DELETE FROM work_sessions; DELETE FROM cash_movements; "
              "DELETE FROM register_sessions; DELETE FROM schema_migrations WHERE id LIKE 'legacy-json-%'; "
              "DELETE FROM app_settings WHERE key IN ('kr-user-profiles', 'store_name', 'cash_control_mode', 'receipt')");
    });
  }
  std::optional<cash::WorkSession> session(const std::string& id) { return cash::load_work_session(db(), id); }

  std::filesystem::path folder_;
  // Midnight of 2024-05-02 plus 15 hours gives 2024-05-02T15:00:00.000Z, the end time expected of
  // sessions that are ended "now". It also falls on the business date of sh2, and a fixed time is
  // what makes dumps of separate runs comparable.
  ScopedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 5 / 2} + std::chrono::hours{15}};
};

TEST_P(LegacyImport, EveryStoreGoesInOnce) {
  write_all();
  import();
  EXPECT_TRUE(marked(kJsonImportMark));
  EXPECT_TRUE(marked(kJsonImportMarkV3));

  // Sales: the first record of each id, every field as the file held it.
  const auto stored = sales::list_sale_rows(db());
  // Three records with two ids leave two rows. The ASSERT stops the test before the lookup below
  // works on a wrong list.
  ASSERT_EQ(stored.size(), 2u);
  const auto s1 = std::find_if(stored.begin(), stored.end(), [](const auto& s) { return s.id == "s1"; });
  ASSERT_NE(s1, stored.end());
  EXPECT_EQ(s1->cashierName, "Amel");
  EXPECT_EQ(s1->items.at(0).vatRate, 9);
  EXPECT_EQ(s1->sessionId, "ws-old");

  // Shifts, either spelling.
  const auto open = cash::open_shift_of_register(db(), "register-main", std::nullopt);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->id, "sh2");
  // 40 was written as opening_float, so this also shows that the snake_case amount was read and
  // did not fall back to a default.
  EXPECT_EQ(open->openingFloat, 40);

  // Sessions: the older active one ended where the newer began; the one of a
  // register without an open shift ended now; the newest of register-main,
  // of its open shift's date, stays active.
  EXPECT_EQ(session("ws-old")->status, "completed");
  EXPECT_EQ(session("ws-old")->endTime, "2024-05-02T08:00:00.000Z");
  EXPECT_EQ(session("ws-new")->status, "active");
  EXPECT_EQ(session("ws-other")->status, "completed");
  // This is the time of clock_, as register-2 has no later session whose start could be used.
  EXPECT_EQ(session("ws-other")->endTime, "2024-05-02T15:00:00.000Z");
  // A session that had already ended keeps its counted cash.
  EXPECT_EQ(session("ws-done")->actualCash, 10);

  const auto movements = cash::cash_movements_read(db());
  ASSERT_EQ(movements.size(), 2u);
  // The later m2 comes first in this list and m1 second. Its amount is 20, from the first m1
  // record, and not 999.
  EXPECT_EQ(movements[1].amount, 20);
  EXPECT_EQ(movements[0].userId, "u1");

  const auto cart = registers::register_session_load(db(), "register-main");
  ASSERT_TRUE(cart);
  // The nested braces build the object {"x":[1]}, the value in kMainCart.
  EXPECT_EQ(cart->clientCarts.at("2").at(0).bundleComponents, (nlohmann::json{{"x", {1}}}));
  EXPECT_EQ(cart->assignedClients, (nlohmann::json{{"2", "c1"}}));
  EXPECT_TRUE(registers::register_session_load(db(), "register-2"));

  // Settings are held as JSON text, so a string keeps its quotes and its accent stays unescaped.
  EXPECT_EQ(setting("store_name"), "\"Épicerie du coin\"");
  EXPECT_EQ(setting("receipt"), R"({"footer":["Merci",1]})");
  // Compared as parsed values, so spacing and key order do not matter.
  EXPECT_EQ(nlohmann::json::parse(*setting("kr-user-profiles")), nlohmann::json::parse(kProfiles));

  // A later run, or a start, writes nothing.
  const std::string once = dump();
  // Both this text and the "{}" cart, which has no registerId, would raise an error if they were
  // read. The run below passing shows that the mark is checked before the files are opened.
  write("sales.json", "not json");
  write("extra.session.json", "{}");
  {
    // With the clock moved to June, even a rewrite of identical values would change the times in
    // the dump.
    ScopedClock later(std::chrono::sys_days{std::chrono::year{2024} / 6 / 1});
    import();
  }
  EXPECT_EQ(dump(), once);
}

TEST_P(LegacyImport, NoStoresWritesOnlyTheMarks) {
  import();
  // An empty folder still counts as a finished import, so stores placed there afterwards are not
  // taken in.
  EXPECT_TRUE(marked(kJsonImportMark));
  // Counts cannot be negative, so a sum of 0 means that all five tables are empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales") + count("SELECT COUNT(*) FROM shifts") +
                count("SELECT COUNT(*) FROM work_sessions") + count("SELECT COUNT(*) FROM cash_movements") +
                count("SELECT COUNT(*) FROM register_sessions"),
            0);
}

TEST_P(LegacyImport, AnEarlierImportReadsNothing) {
  // Set by hand to stand for a finished import. This mark alone must be enough to turn a run back.
  users::record_migration(db(), kJsonImportMark, "2024-01-01T00:00:00.000Z");
  write("sales.json", "[");
  // The unfinished array would fail on parsing, and the closed folder on listing or opening, for a
  // user whom permissions bind. Either would show up as an error text below.
  std::filesystem::permissions(folder_, std::filesystem::perms::none);
  EXPECT_EQ(error_of([&] { import(); }), "<no error>");
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  // The run turns back without adding the second mark.
  EXPECT_FALSE(marked(kJsonImportMarkV3));
}

TEST_P(LegacyImport, StoredRowsAreKept) {
  sales::Sale mine;
  // Same id as a record in kSales but with other contents, so whichever of the two wins can be
  // told by the cashier name.
  mine.id = "s1";
  mine.timestamp = "2024-04-01T10:00:00.000Z";
  mine.paymentMethod = "cash";
  mine.cashierName = "Mine";
  mine.total = 7;
  sales_import_missing(db(), mine);
  cash::RegisterShift shift;
  // Neither this id nor this register appears in kShifts. What keeps the file out is therefore
  // that the table holds a row, not that ids collide.
  shift.id = "other";
  shift.registerId = "register-9";
  shift.status = "closed";
  insert_legacy_shift(db(), shift);
  db().run([](db::Connection& c) {
    cash::CashMovement m;
    // The file's m2 is a removal of 5.5; the stored one adds 1 and has to stay that way.
    m.id = "m2";
    m.type = "add";
    m.amount = 1;
    m.timestamp = "2024-04-01T10:00:00.000Z";
    m.userId = "me";
    m.userName = "Me";
    cash::cash_movement_upsert(c, m);
  });
  db::settings_put(db(), "store_name", "\"Chez moi\"", "2024-04-01T10:00:00.000Z");
  write_all();
  import();

  const auto stored = sales::list_sale_rows(db());
  ASSERT_EQ(stored.size(), 2u);
  // The stored s1 is from April and s2 from May. The list puts the newest first, so s1 is last.
  EXPECT_EQ(stored.back().cashierName, "Mine");
  // One shift of any id keeps the whole shifts file out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shifts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements WHERE id = 'm2' AND amount = 1"), 1);
  EXPECT_EQ(setting("store_name"), "\"Chez moi\"");
  // Without an open shift on register-main, its newest session ended too.
  EXPECT_EQ(session("ws-new")->status, "completed");
}

TEST_P(LegacyImport, AnActiveSessionOfAnotherDayThanItsOpenShiftEnded) {
  // sh2 is open on register-main with the business date 2024-05-02, while ws-stale is of
  // 2024-04-30. Being the newest session of its register is thus not enough to stay active: the
  // date has to match too.
  write("shifts.json", kShifts);
  write("sessions.json", R"([{"id":"ws-stale","userId":"u1","userName":"Amel","registerId":"register-main",)"
                         R"("businessDate":"2024-04-30","startTime":"2024-04-30T08:00:00.000Z","status":"active"},)"
                         R"({"id":"ws-undated","userId":"u2","userName":"B","registerId":"register-main",)"
                         R"("startTime":"2024-04-29T08:00:00.000Z","status":"active"}])");
  import();
  EXPECT_EQ(session("ws-stale")->status, "completed");
  EXPECT_EQ(session("ws-stale")->endTime, "2024-05-02T15:00:00.000Z");
  // Older than another session of its register: ended where that one began.
  EXPECT_EQ(session("ws-undated")->endTime, "2024-04-30T08:00:00.000Z");
}

TEST_P(LegacyImport, SavedCartFilesByName) {
  // The register comes from the registerId in the file, r-x here, and not from the file name. What
  // counts in the name is the ending ".session.json", in lower case and with its leading dot; the
  // two files with broken text lack it and would stop the import if they were read.
  write("x.session.json", R"({"registerId":"r-x","activeClient":1,"discount":0,"clientCarts":{},"updatedAt":"t"})");
  write(".session.json", R"({"registerId":"r-dot","activeClient":1,"discount":0,"clientCarts":{},"updatedAt":"t"})");
  write("session.json", "broken");
  write("y.SESSION.json", "broken");
  import();
  EXPECT_TRUE(registers::register_session_load(db(), "r-x"));
  EXPECT_TRUE(registers::register_session_load(db(), "r-dot"));

  // With a saved cart for the main register no file is read, any register's.
  undo();
  // Now broken under a name that is read, so a run without error shows that the file was left
  // alone.
  write("x.session.json", "broken");
  registers::save_register_session(db(), sales::read_register_session_text(kMainCart));
  EXPECT_EQ(error_of([&] { import(); }), "<no error>");
}

TEST_P(LegacyImport, ProfilesReplaceOnlyDefaultsOrAnEmptyTeam) {
  write("settings-store.json", kSettingsStore);
  // Stored profiles equal to the seed list, however spaced: replaced.
  db::settings_put(db(), "kr-user-profiles",
                   R"([ {"passkey":"6829","role":"manager","name":"Admin","id":"manager-1"},
                        {"id":"cashier-1","name":"Caissier 1","role":"cashier","passkey":"9473"} ])",
                   "2024-01-01T00:00:00.000Z");
  // With a user in place the team is not empty, so the replacement below can only come from the
  // stored list being equal to the defaults.
  create_user("Someone", "manager", "1234");
  import();
  EXPECT_EQ(nlohmann::json::parse(*setting("kr-user-profiles")), nlohmann::json::parse(kProfiles));

  // Other profiles and a team in place: kept.
  undo();
  // The user created above is still there, since undo() deletes no users. Neither reason for
  // replacing the profiles holds now.
  db::settings_put(db(), "kr-user-profiles", R"([{"id":"me","name":"Me","role":"manager","passkey":"1"}])", "t");
  import();
  EXPECT_EQ(setting("kr-user-profiles"), R"([{"id":"me","name":"Me","role":"manager","passkey":"1"}])");
}

TEST_P(LegacyImport, FailuresStopTheImportWithTheirText) {
  write("sales.json", "[]");
  write("cash-movements.json", "[{]");
  // In "[{]" the closing bracket is the third character and stands where a key or a brace should
  // be. The sales file before it is valid, so the error comes from this one.
  EXPECT_EQ(error_of([&] { import(); }), "key must be a string at line 1 column 3");
  // Without the mark the import can be run again once the file is corrected, as the steps below do
  // on the same database.
  EXPECT_FALSE(marked(kJsonImportMark));

  write("cash-movements.json", "[]");
  // The sale is dated 2024-03-05, inside the period from 2024-01-01 to 2024-03-31 that is entered
  // as filed just below.
  write("sales.json", "[" + R"({"id":"late","timestamp":"2024-03-05T10:00:00.000Z","items":[],"subtotal":1,"discount":0,"total":1,"paymentMethod":"cash","clientNumber":1,"cashierName":"A","cashierId":"u"})"s + "]");
  db().run([](db::Connection& c) {
    c.execute("INSERT INTO vat_periods (id, start_date, end_date, status, filed_at, filed_by, filed_by_name, output_tax, "
              "input_tax, adjustment_tax, net_tax) VALUES ('q1', '2024-01-01', '2024-03-31', 'filed', 't', 'u', 'U', 0, 0, 0, 0)");
  });
  EXPECT_EQ(error_of([&] { import(); }), "La période TVA du 2024-03-05 est déjà déposée");

  // The total of 1e12 is past the bound of 1 000 000 000. The date in May lies outside the filed
  // period, so the amount is what gets refused.
  write("sales.json", "[" + R"({"id":"big","timestamp":"2024-05-05T10:00:00.000Z","items":[],"subtotal":1,"discount":0,"total":1e12,"paymentMethod":"cash","clientNumber":1,"cashierName":"A","cashierId":"u"})"s + "]");
  EXPECT_EQ(error_of([&] { import(); }), "Montant invalide : au plus 1 000 000 000 en valeur absolue");
  // The byte 0xFF cannot occur in UTF-8, so the text is refused before any JSON is parsed.
  write("sales.json", "\xff");
  EXPECT_EQ(error_of([&] { import(); }), "stream did not contain valid UTF-8");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
}

// A saved cart holds what the till itself could have saved: a line or a
// discount past the bounds stops the import before any cart goes in.
TEST_P(LegacyImport, SavedCartsBeyondTheBoundsAreRefused) {
  // Left open inside the list of client 1: the first two cases add a line and then close the list,
  // the carts and the object. The third is written whole because its excess is in the discount,
  // outside any line.
  const std::string line_start =
      R"({"registerId":"register-2","activeClient":1,"discount":0,"updatedAt":"t","clientCarts":{"1":[)";
  const struct {
    std::string cart;
    std::string error;
  } cases[] = {
      {line_start + R"({"id":"p1","name":"Pain","quantity":1e300,"price":1}]}})",
       "Quantité invalide : au plus 1 000 000 en valeur absolue"},
      {line_start + R"({"id":"p1","name":"Pain","quantity":1,"price":-1e300}]}})",
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
      {R"({"registerId":"register-2","activeClient":1,"discount":1e15,"updatedAt":"t","clientCarts":{}})",
       "Montant invalide : au plus 1 000 000 000 en valeur absolue"},
  };
  for (const auto& c : cases) {
    undo();
    // This cart is valid and could be saved by itself. Its absence after the run shows that all
    // carts are checked before the first is stored.
    write("register-main.session.json", kMainCart);
    write("register-2.session.json", c.cart);
    EXPECT_EQ(error_of([&] { import(); }), c.error) << c.cart;
    EXPECT_FALSE(registers::register_session_load(db(), "register-main")) << c.cart;
    EXPECT_FALSE(registers::register_session_load(db(), "register-2")) << c.cart;
    EXPECT_FALSE(marked(kJsonImportMark));
  }
}

// A store of 1 GiB (a sparse file: no disk is spent on it) is refused by
// its size before a byte of it is read, and before any other store goes in.
TEST_P(LegacyImport, AStoreTooLargeIsRefusedUnread) {
  // The other stores are valid, so they would leave rows behind if the size were checked only when
  // the sales file's turn came.
  write_all();
  {
    std::ofstream(folder_ / "sales.json", std::ios::binary | std::ios::trunc);
  }
  // 1 << 30 bytes are 1024 MiB, four times the 256 MiB limit. Extending the emptied file leaves a
  // hole that reads as zeros.
  std::filesystem::resize_file(folder_ / "sales.json", std::uintmax_t{1} << 30);
  const std::string before = dump();
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is the highest resident size so far, in KiB, and it does not go down. The
  // difference taken below therefore shows memory used by the refusal even if it has been freed
  // since.
  const long peak_kib = usage.ru_maxrss;
  EXPECT_EQ(error_of([&] { import(); }),
            "Le fichier sales.json de l'ancienne version dépasse 256 Mio : il n'est pas importé");
  // The reader refuses the file by itself too, not just as part of a whole import.
  EXPECT_EQ(error_of([&] { (void)read_legacy_sales(folder_); }),
            "Le fichier sales.json de l'ancienne version dépasse 256 Mio : il n'est pas importé");
  ::getrusage(RUSAGE_SELF, &usage);
  // 64 * 1024 KiB is 64 MiB, room for ordinary allocations but far less than a 1 GiB file would
  // take.
  EXPECT_LT(usage.ru_maxrss - peak_kib, 64 * 1024) << "KiB taken by the refused file";
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(marked(kJsonImportMark));
}

// Cut at each of its statements in turn, then run again: the rows are those
// of one run that went through.
TEST_P(LegacyImport, CutAnywhereThenRunAgain) {
  // Without the seams no cut would fire, and the loop would end on its first pass and fail the
  // count check.
  if (!db::seam::enabled()) GTEST_SKIP() << "built without the fault seams (-DKR_TEST_SEAMS=ON)";
  write_all();
  import();
  const std::string clean = dump();
  // The name after "walk:" is that of the CommandScope below. Each pass is cut one statement
  // further than the one before.
  db::seam::arm("walk:legacy_import");
  for (int cut = 1;; ++cut) {
    undo();
    // Taken before the run, so that comparing it afterwards tells whether this pass was cut.
    const auto fired = db::seam::fired();
    {
      // The scope covers the cut run alone; undo() and the second import lie outside it and go
      // through whole.
      db::seam::CommandScope scope("legacy_import");
      try {
        import();
      } catch (const Error&) {
      }
    }
    // An unchanged counter means that the run reached its end with no statement left to cut, which
    // is how the loop finishes.
    if (db::seam::fired() == fired) {
      // Leaving with cut at 21 means that 20 runs were cut. The bound guards against a walk that
      // stops early and would prove little.
      EXPECT_GT(cut, 20);
      break;
    }
    import();
    // The second run has to complete whatever the cut one left behind, without doubling or losing
    // rows. The ASSERT ends the walk at the first cut that breaks this.
    ASSERT_EQ(dump(), clean) << "cut at statement " << cut;
  }
}

// The TEST_P bodies above run through this instantiation, once for each dialect.
KR_BOTH_DIALECTS(LegacyImport);

}  // namespace
}  // namespace kr::legacy
