// What a start does with the older application's folder: its files copied
// into a data folder without a database, its stores imported (on PostgreSQL
// through the local file), and the register binding made whatever befell
// the import.
#include <gtest/gtest.h>

#include <fstream>

#include "app/legacy/legacy_bootstrap.h"
#include "app/legacy/legacy_data_dir.h"
#include "db/frame/pg_connection.h"
#include "db/legacy/legacy_import.h"
#include "db/open/open_database.h"
#include "db/sales/sale_reads.h"
#include "db/users/users_bootstrap.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::app::legacy {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const std::string kSale =
    R"([{"id":"s-old","timestamp":"2024-05-01T10:00:00.000Z","items":[],"subtotal":2,"discount":0,"total":2,)"
    R"("paymentMethod":"cash","clientNumber":1,"cashierName":"Amel","cashierId":"u1"}])";

class LegacyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    older_ = root_ / kLegacyFolderName;
    data_ = root_ / "kavrelo";
    fs::create_directories(older_);
  }
  // The start's copy, with what it said on the standard output.
  std::string migrate() {
    testing::internal::CaptureStdout();
    try {
      migrate_legacy_data_dir(data_);
    } catch (...) {
      testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }
  test::TempDir root_;
  fs::path older_, data_;
};

TEST_F(LegacyFolder, CopiesWhatTheDataFolderLacksUntilItHasADatabase) {
  fs::remove_all(older_);
  EXPECT_EQ(migrate(), "") << "no older folder";
  EXPECT_FALSE(fs::exists(data_)) << "nothing to do, nothing created";

  fs::create_directories(older_ / "sub");
  write(older_ / "sales.json", "[]");
  write(older_ / "settings-store.json", "{}");
  write(older_ / "sub" / "inner.json", "x");
  fs::create_symlink(older_ / "sales.json", older_ / "link.json");
  const std::string said = "Migrated Kavrelo data from legacy app directory " + older_.string() + " to " +
                           data_.string() + "\n";
  EXPECT_EQ(migrate(), said);
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read(data_ / "sales.json"), "[]");
  EXPECT_FALSE(fs::exists(data_ / "sub"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "link.json")));

  // Without a database, a store removed from the data folder comes back; a
  // file present in both keeps the data folder's version.
  fs::remove(data_ / "sales.json");
  write(data_ / "settings-store.json", "{\"mine\":1}");
  EXPECT_EQ(migrate(), said);
  EXPECT_EQ(read(data_ / "sales.json"), "[]");
  EXPECT_EQ(read(data_ / "settings-store.json"), "{\"mine\":1}");
  EXPECT_EQ(migrate(), "") << "nothing missing: nothing said";

  // Once the data folder has its database, nothing is copied any more.
  write(older_ / "pos.sqlite", "older");
  write(older_ / "shifts.json", "[]");
  write(data_ / "pos.sqlite", "mine");
  EXPECT_EQ(migrate(), "");
  EXPECT_FALSE(fs::exists(data_ / "shifts.json"));
  EXPECT_EQ(read(older_ / "pos.sqlite"), "older") << "the older folder is only read";
}

TEST_F(LegacyFolder, TheDatabaseComesLastSoAFailedCopyIsTakenUpAgain) {
  write(older_ / "pos.sqlite", "db");
  write(older_ / "pos.sqlite-wal", "wal");
  write(older_ / "sales.json", "[]");
  // A folder where the copy's temporary file should go: that copy fails.
  fs::create_directories(data_ / ".sales.json.kr-copy");
  EXPECT_THROW(migrate(), Error);
  EXPECT_FALSE(fs::exists(data_ / "pos.sqlite")) << "the database is copied last";
  fs::remove_all(data_ / ".sales.json.kr-copy");
  migrate();
  EXPECT_EQ(read(data_ / "pos.sqlite"), "db");
  EXPECT_EQ(read(data_ / "pos.sqlite-wal"), "wal");
  EXPECT_EQ(read(data_ / "sales.json"), "[]");
}

TEST_F(LegacyFolder, AnOlderFolderThatIsAFileStopsTheStart) {
  fs::remove_all(older_);
  write(older_, "not a folder");
  EXPECT_THROW(migrate(), Error);
}

// The import stage and the binding, on the local file or through it.
class LegacyBootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = root_ / "kavrelo";
    older_ = root_ / kLegacyFolderName;
    fs::create_directories(data_);
    fs::create_directories(older_);
  }
  std::unique_ptr<db::DbState> sqlite() {
    const db::SqliteTarget t{data_ / "pos.sqlite"};
    return std::make_unique<db::DbState>(db::ResolvedDbConfig{{}, t, {}}, db::open_database(t));
  }
  test::TempDir root_;
  fs::path data_, older_;
};

TEST_F(LegacyBootstrap, StoresOfTheOlderFolderAreCopiedAndImported) {
  write(older_ / "sales.json", kSale);
  write(older_ / "shifts.json", "[]");
  write(data_ / "shifts.json", "oops, the data folder's own");
  auto db = sqlite();
  auto content = legacy_json_bootstrap(*db, data_, "machine-1", true, std::nullopt);
  ASSERT_TRUE(content.error) << "the data folder's shifts.json is kept, and read";
  EXPECT_EQ(content.error->rfind("L’historique local n’a pas pu être importé : expected value", 0), 0u) << *content.error;
  EXPECT_FALSE(content.binding);

  write(data_ / "shifts.json", "[]");
  content = legacy_json_bootstrap(*db, data_, "machine-1", true, std::nullopt);
  EXPECT_FALSE(content.error);
  ASSERT_TRUE(content.binding);
  EXPECT_EQ(sales::list_sale_rows(*db).size(), 1u);
  EXPECT_TRUE(users::migration_applied(*db, kr::legacy::kJsonImportMark));

  // A bound machine is never unbound, whatever the import says; a reload
  // (no local data said) binds whatever the import says.
  fs::remove(data_ / "sales.json");
  db->run([](db::Connection& c) { c.execute("DELETE FROM schema_migrations WHERE id LIKE 'legacy-json-%'"); });
  write(data_ / "cash-movements.json", "[");
  auto again = legacy_json_bootstrap(*db, data_, "machine-1", true, std::nullopt);
  ASSERT_TRUE(again.binding);
  EXPECT_EQ(again.binding->register_id, content.binding->register_id);
  EXPECT_EQ(again.error->rfind("Import ancien incomplet : EOF while parsing", 0), 0u) << *again.error;
  EXPECT_TRUE(fs::exists(data_ / "sales.json")) << "copied again while the mark is missing";
  auto other = legacy_json_bootstrap(*db, data_, "machine-2", false, std::nullopt);
  EXPECT_TRUE(other.binding);
}

TEST_F(LegacyBootstrap, AFailedCopyStopsTheStage) {
  write(older_ / "sales.json", kSale);
  write(older_ / "cash-movements.json", "[]");
  fs::create_directories(older_ / "settings-store.json");  // present, but no file to copy
  write(older_ / "sessions.json", "[]");
  auto db = sqlite();
  auto content = legacy_json_bootstrap(*db, data_, "machine-1", true, std::nullopt);
  EXPECT_TRUE(content.error);
  EXPECT_TRUE(fs::exists(data_ / "sales.json"));
  EXPECT_TRUE(fs::exists(data_ / "cash-movements.json"));
  EXPECT_FALSE(fs::exists(data_ / "sessions.json"));
  EXPECT_EQ(sales::list_sale_rows(*db).size(), 0u) << "nothing imported";
}

TEST_F(LegacyBootstrap, AMemberOfAnotherShopCopiesButImportsNothing) {
  write(older_ / "sales.json", kSale);
  auto db = sqlite();
  ShopLink member;
  member.role = "member";
  auto content = legacy_json_bootstrap(*db, data_, "machine-1", false, member);
  EXPECT_FALSE(content.error);
  EXPECT_TRUE(content.binding);
  EXPECT_TRUE(fs::exists(data_ / "sales.json"));
  EXPECT_EQ(sales::list_sale_rows(*db).size(), 0u);
}

TEST_F(LegacyBootstrap, OnPostgresTheStoresGoThroughTheLocalFile) {
  KR_REQUIRE_PG();
  test::PgDatabase pgdb;
  const db::ResolvedDbConfig config{{}, db::PostgresTarget{pgdb.url()}, db::DatabaseConfigSource::SavedFile};
  for (int start = 0; start < 2; ++start) {
    // Without any local data: a local file is made and the import into it
    // writes only its marks; the next start merges nothing and says nothing.
    db::DbState shop(config, db::open_database(config.target));
    testing::internal::CaptureStderr();
    auto content = legacy_json_bootstrap(shop, data_, "machine-1", false, std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(content.error);
    EXPECT_TRUE(content.binding);
    if (start == 1) EXPECT_EQ(err.find("Migrated existing local data"), std::string::npos) << err;
  }
  {
    const db::SqliteTarget local{data_ / "pos.sqlite"};
    db::DbState file(db::ResolvedDbConfig{{}, local, {}}, db::open_database(local));
    EXPECT_TRUE(users::migration_applied(file, kr::legacy::kJsonImportMark));
    EXPECT_EQ(sales::list_sale_rows(file).size(), 0u);
  }
  fs::remove(data_ / "pos.sqlite");
  write(data_ / "sales.json", kSale);
  db::DbState shop(config, db::open_database(config.target));
  testing::internal::CaptureStderr();
  auto content = legacy_json_bootstrap(shop, data_, "machine-1", true, std::nullopt);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(content.error) << *content.error;
  EXPECT_NE(err.find("Migrated existing local data into Postgres from " + (data_ / "pos.sqlite").string()),
            std::string::npos)
      << err;
  auto pg = db::PgConnection::connect(pgdb.url());
  EXPECT_EQ(pg->one("SELECT COUNT(*) FROM sales WHERE id = 's-old'", {}, [](const db::Row& r) { return r.i64(0); }), 1);
}

// A shop whose main register another PC holds and whose 2025-03-02 is closed.
struct ShopThatClosedADay {
  test::PgDatabase pgdb;
  db::DbState shop{db::ResolvedDbConfig{{}, db::PostgresTarget{pgdb.url()}, db::DatabaseConfigSource::SavedFile},
                   db::open_database(db::PostgresTarget{pgdb.url()})};
  std::unique_ptr<db::PgConnection> pg = db::PgConnection::connect(pgdb.url());
  // The till's file: a pay-in on the day the shop closed and the PC did not.
  static constexpr const char* kTillPayIn =
      "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, business_date) "
      "VALUES ('m-till', 'pay_in', 5, '2025-03-02T10:00:00.000Z', 'u1', 'Ana', 'register-main', '2025-03-02')";
  ShopThatClosedADay() {
    pg->batch("UPDATE registers SET machine_id = 'pc-shop' WHERE id = 'register-main';"
              "INSERT INTO business_days (business_date, state, opened_at, closed_at) VALUES "
              "('2025-03-02', 'closed', '2025-03-02T07:00:00.000Z', '2025-03-02T20:00:00.000Z')");
  }
};

// A PC joining a shop whose file holds a day the shop closed and the PC did
// not: its merge fails at every start, naming the day, and the PC still gets
// a register of its own to sell on.
TEST_F(LegacyBootstrap, APCWhoseMergeIsRefusedStillSells) {
  KR_REQUIRE_PG();
  ShopThatClosedADay closed;
  db::DbState& shop = closed.shop;
  auto& pg = closed.pg;
  {
    auto file = sqlite();
    file->run([](db::Connection& c) {
      c.batch(ShopThatClosedADay::kTillPayIn);
    });
  }
  const std::string refusal =
      "Les données de ce poste ne peuvent pas être reprises : la boutique a déjà clôturé la journée du 2025-03-02, "
      "que ce poste n’a pas clôturée";
  std::string bound;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "next start");
    testing::internal::CaptureStderr();
    auto content = legacy_json_bootstrap(shop, data_, "pc-till", true, std::nullopt);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(content.error, (start == 0 ? "L’historique local n’a pas pu être importé : " : "Import ancien incomplet : ") +
                                 refusal);
    ASSERT_TRUE(content.binding);
    EXPECT_NE(content.binding->register_id, "register-main");
    if (start == 1) EXPECT_EQ(content.binding->register_id, bound);
    bound = content.binding->register_id;
    EXPECT_EQ(pg->one("SELECT COUNT(*) FROM cash_movements", {}, [](const db::Row& r) { return r.i64(0); }), 0);
  }
}

// A PC whose file went into the shop, set back to that file for a while and
// then onto the shop again: the sale it made alone is named at each start
// and stays in the file; the PC sells on its register all the same.
TEST_F(LegacyBootstrap, APCBackOnTheShopIsToldWhatItDidAloneStaysInItsFile) {
  KR_REQUIRE_PG();
  test::PgDatabase pgdb;
  db::DbState shop(db::ResolvedDbConfig{{}, db::PostgresTarget{pgdb.url()}, db::DatabaseConfigSource::SavedFile},
                   db::open_database(db::PostgresTarget{pgdb.url()}));
  auto pg = db::PgConnection::connect(pgdb.url());
  const auto sales = [&] { return pg->one("SELECT COUNT(*) FROM sales", {}, [](const db::Row& r) { return r.i64(0); }); };
  sqlite()->run([](db::Connection& c) {
    c.batch("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
            "('s-before', '2024-05-01T10:00:00.000Z', '[]', 10, 'cash')");
  });
  testing::internal::CaptureStderr();
  auto first = legacy_json_bootstrap(shop, data_, "pc-till", true, std::nullopt);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(first.error) << *first.error;
  ASSERT_TRUE(first.binding);
  ASSERT_EQ(sales(), 1);

  sqlite()->run([](db::Connection& c) {
    c.batch("INSERT INTO sales (id, timestamp, items_json, total, payment_method) VALUES "
            "('s-alone', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 minute'), '[]', 7, 'cash')");
  });
  testing::internal::CaptureStderr();
  auto again = legacy_json_bootstrap(shop, data_, "pc-till", true, std::nullopt);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->rfind("Import ancien incomplet : Les données de ce poste ont déjà été reprises", 0), 0u)
      << *again.error;
  EXPECT_NE(again.error->find("(1 vente)"), std::string::npos) << *again.error;
  ASSERT_TRUE(again.binding);
  EXPECT_EQ(again.binding->register_id, first.binding->register_id);
  EXPECT_EQ(sales(), 1);
}

// The phones paired with such a PC go on working in the shop while its
// merge is refused: without them the shop answers their tokens
// "device:unknown" and they hold their waiting sales. Only a phone whose
// register is bound to its machine comes before the merge: one bound to no
// machine, with rows of the file on it, would have those rows moved to
// another register by the merge once the phone works there.
TEST_F(LegacyBootstrap, APCWhoseMergeIsRefusedKeepsItsPhones) {
  KR_REQUIRE_PG();
  ShopThatClosedADay closed;
  db::DbState& shop = closed.shop;
  auto& pg = closed.pg;
  {
    auto file = sqlite();
    file->run([](db::Connection& c) {
      c.batch(std::string(ShopThatClosedADay::kTillPayIn) +
              ";INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, "
              "business_date) VALUES ('m-phone-b', 'pay_in', 2, '2025-03-02T11:00:00.000Z', 'u1', 'Ana', "
              "'register-phone-b', '2025-03-02');"
              "INSERT INTO registers (id, name, machine_id) VALUES ('register-phone-a', 'Téléphone A', 'machine-a'), "
              "('register-phone-b', 'Téléphone B', NULL);"
              "INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, register_id) VALUES "
              "('phone-a', 'A', 'digest-a', 'u1', 'Ana', '2025-03-01T08:00:00.000Z', 'register-phone-a'), "
              "('phone-b', 'B', 'digest-b', 'u1', 'Ana', '2025-03-01T09:00:00.000Z', 'register-phone-b')");
    });
  }
  const auto count = [&](const std::string& sql) { return pg->one(sql, {}, [](const db::Row& r) { return r.i64(0); }); };
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "next start");
    testing::internal::CaptureStderr();
    auto content = legacy_json_bootstrap(shop, data_, "pc-till", true, std::nullopt);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(content.error);
    EXPECT_NE(content.error->find("la boutique a déjà clôturé la journée du 2025-03-02"), std::string::npos)
        << *content.error;
    EXPECT_EQ(count("SELECT COUNT(*) FROM phone_devices WHERE id = 'phone-a' AND token_digest = 'digest-a' AND "
                    "register_id = 'register-phone-a'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM registers WHERE id = 'register-phone-a' AND machine_id = 'machine-a'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM phone_devices WHERE id = 'phone-b'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM registers WHERE id = 'register-phone-b'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cash_movements"), 0) << "the merge itself is still refused";
  }
}

}  // namespace
}  // namespace kr::app::legacy
