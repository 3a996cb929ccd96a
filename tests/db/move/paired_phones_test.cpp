// The phones a PC paired while it worked alone stay known to the shop whose
// PostgreSQL database it starts on: their tokens, people and registers.
#include <gtest/gtest.h>

#include "db/frame/db_state.h"
#include "db/move/paired_phones.h"
#include "db/move/sqlite_merge.h"
#include "db/open/open_database.h"
#include "db/phone/phone_devices.h"
#include "db/users/user_rows.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db::move {
namespace {

class PairedPhonesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KR_REQUIRE_PG();
    pgdb_ = std::make_unique<test::PgDatabase>();
    shop_ = std::make_unique<DbState>(ResolvedDbConfig{{}, PostgresTarget{pgdb_->url()}, DatabaseConfigSource::SavedFile},
                                      open_database(PostgresTarget{pgdb_->url()}));
    file_ = dir_.path() / "pos.sqlite";
    auto lite = open_database(SqliteTarget{file_});
    // Two phones paired with this PC (one since removed), each on a register
    // of its own, and the people who signed in on the first.
    lite->batch(
        "INSERT INTO registers (id, name, machine_id) VALUES ('register-phone-a', 'Téléphone A', 'machine-a'), "
        "('register-phone-b', 'Téléphone B', 'machine-b');"
        "INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, removed_at, removed_by, "
        "register_id) VALUES ('phone-a', 'A', 'digest-a', 'manager-1', 'Admin', '2026-05-01T08:00:00.000Z', NULL, "
        "NULL, 'register-phone-a'), ('phone-b', 'B', 'digest-b', 'manager-1', 'Admin', "
        "'2026-05-02T08:00:00.000Z', '2026-05-03T08:00:00.000Z', 'Admin', 'register-phone-b');"
        "INSERT INTO phone_device_people (device_id, user_id, signed_in_at) VALUES "
        "('phone-a', 'cashier-1', '2026-05-01T09:00:00.000Z');"
        "INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, created_at, updated_at) VALUES "
        "('manager-1', 'Admin', 'manager', 'hash-of-this-pc-m', 'l-m', 'x', 'x'), "
        "('cashier-1', 'Caisse', 'cashier', 'hash-of-this-pc-c', 'l-c', 'x', 'x') "
        "ON CONFLICT(id) DO UPDATE SET passkey_hash = excluded.passkey_hash");
    // The shop has accounts of the same ids, of its own.
    shop_->run([](Connection& c) {
      c.batch("INSERT INTO users (id, name, role, passkey_hash, passkey_lookup, created_at, updated_at) VALUES "
              "('manager-1', 'Admin', 'manager', 'hash-of-the-shop-m', 's-m', 'x', 'x'), "
              "('cashier-1', 'Caisse', 'cashier', 'hash-of-the-shop-c', 's-c', 'x', 'x') "
              "ON CONFLICT(id) DO UPDATE SET passkey_hash = excluded.passkey_hash");
    });
  }
  CarriedPhones carry() { return carry_paired_phones(*shop_, file_); }
  // The shop holds this PC's own accounts, as its move or merge leaves them.
  void shop_holds_the_files_accounts() {
    auto lite = open_database(SqliteTarget{file_});
    const auto accounts = lite->list("SELECT id, name, passkey_hash FROM users", {}, [](const Row& r) {
      return std::vector<std::string>{r.text(0), r.text(1), r.text(2)};
    });
    shop_->run([&](Connection& c) {
      for (const auto& a : accounts)
        c.execute("UPDATE users SET name = $2, passkey_hash = $3 WHERE id = $1", {a[0], a[1], a[2]});
    });
  }

  test::TempDir dir_;
  std::unique_ptr<test::PgDatabase> pgdb_;
  std::unique_ptr<DbState> shop_;
  std::filesystem::path file_;
};

TEST_F(PairedPhonesTest, TheShopKnowsThePhonesTheirPeopleAndRegistersOnce) {
  shop_holds_the_files_accounts();
  const CarriedPhones first = carry();
  EXPECT_EQ(first.devices, 2u);
  EXPECT_EQ(first.people, 1u);
  EXPECT_EQ(first.registers, 2u);

  const auto a = phone::phone_device_lookup(*shop_, "digest-a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "phone-a");
  EXPECT_FALSE(a->removed_at);
  EXPECT_EQ(phone::phone_device_register(*shop_, "phone-a"), "register-phone-a");
  EXPECT_TRUE(phone::phone_person_linked(*shop_, "phone-a", "cashier-1"));
  // A removed phone is told so, not taken for an unknown one.
  const auto b = phone::phone_device_lookup(*shop_, "digest-b");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->removed_at);

  // At the next start nothing is added again, and what the shop changed
  // stays: a phone removed there, and a sign-in it ended (a badge withdrawn,
  // a role changed), which the file still holds.
  shop_->run([](Connection& c) { users::end_user_sessions(c, "cashier-1", 1780000000, std::nullopt); });
  ASSERT_FALSE(phone::phone_person_linked(*shop_, "phone-a", "cashier-1"));
  CarriedPhones again = carry();
  EXPECT_EQ(again.devices + again.people + again.registers, 0u);
  EXPECT_FALSE(phone::phone_person_linked(*shop_, "phone-a", "cashier-1"));
  ASSERT_TRUE(phone::phone_device_mark_removed(*shop_, "phone-a", "2026-06-01T08:00:00.000Z", "Admin"));
  again = carry();
  EXPECT_EQ(again.devices + again.people + again.registers, 0u);
  EXPECT_TRUE(phone::phone_device_lookup(*shop_, "digest-a")->removed_at);
}

// A PC that joined another PC's shop keeps its own accounts apart: the
// shop's "manager-1" and "cashier-1" are other people, whose rights the
// phone never proved. The phone keeps its link, acting for no one until a
// person signs in on it there.
TEST_F(PairedPhonesTest, APhonePairedByAnAccountTheShopDoesNotHoldActsForNoOne) {
  const CarriedPhones carried = carry();
  EXPECT_EQ(carried.devices, 2u);
  EXPECT_EQ(carried.people, 0u);
  const auto a = phone::phone_device_lookup(*shop_, "digest-a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->user_id, "");
  EXPECT_FALSE(phone::phone_person_linked(*shop_, "phone-a", "cashier-1"));
}

TEST_F(PairedPhonesTest, APhoneWhoseMachineTheShopBindsElsewhereBooksOnThatRegister) {
  shop_->run([](Connection& c) {
    c.batch("INSERT INTO registers (id, name, machine_id) VALUES ('register-shop-a', 'Caisse du téléphone', 'machine-a')");
  });
  carry();
  EXPECT_EQ(phone::phone_device_register(*shop_, "phone-a"), "register-shop-a");
}

// Carried before the file's merge (it failed), a phone works in the shop on
// its register; the merge that later succeeds must still put the file's
// rows of that register on it. A register bound to the phone's machine
// keeps its id; one bound to none, named by the file's rows, would not (the
// shop then holds rows on it), so that phone waits for the merge.
TEST_F(PairedPhonesTest, BeforeTheMergeOnlyPhonesTheMergeMapsAsTheyAreCome) {
  {
    auto lite = open_database(SqliteTarget{file_});
    lite->batch(
        "INSERT INTO registers (id, name, machine_id) VALUES ('register-phone-c', 'Téléphone C', NULL);"
        "INSERT INTO phone_devices (id, name, token_digest, user_id, user_name, linked_at, register_id) VALUES "
        "('phone-c', 'C', 'digest-c', 'manager-1', 'Admin', '2026-05-04T08:00:00.000Z', 'register-phone-c');"
        "INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, business_date) "
        "VALUES ('m-file-a', 'pay_in', 5, '2026-05-01T10:00:00.000Z', 'u1', 'Ana', 'register-phone-a', "
        "'2026-05-01'), ('m-file-c', 'pay_in', 2, '2026-05-04T10:00:00.000Z', 'u1', 'Ana', 'register-phone-c', "
        "'2026-05-04')");
  }
  const auto register_of = [&](const char* movement) {
    return shop_->run([&](Connection& c) {
      return c.optional("SELECT register_id FROM cash_movements WHERE id = $1", {std::string(movement)},
                        [](const Row& r) { return r.text(0); });
    });
  };
  const auto phone_works_on = [&](const char* movement, const char* register_id) {
    shop_->run([&](Connection& c) {
      c.execute("INSERT INTO cash_movements (id, type, amount, timestamp, user_id, user_name, register_id, "
                "business_date) VALUES ($1, 'pay_in', 1, '2026-06-01T10:00:00.000Z', 'u1', 'Ana', $2, '2026-06-01')",
                {std::string(movement), std::string(register_id)});
    });
  };

  const CarriedPhones early = carry_paired_phones(*shop_, file_, true);
  EXPECT_EQ(early.devices, 2u);
  EXPECT_EQ(early.registers, 2u);
  EXPECT_TRUE(phone::phone_device_lookup(*shop_, "digest-a"));
  EXPECT_FALSE(phone::phone_device_lookup(*shop_, "digest-c"));
  phone_works_on("m-shop-a", "register-phone-a");
  ASSERT_TRUE(merge_sqlite_into_postgres(*shop_, file_));
  EXPECT_EQ(register_of("m-file-a"), "register-phone-a");
  EXPECT_EQ(register_of("m-file-c"), "register-phone-c");
  // After the merge the phone that waited comes, on its own register.
  EXPECT_EQ(carry().devices, 1u);
  EXPECT_EQ(phone::phone_device_register(*shop_, "phone-c"), "register-phone-c");
}

TEST_F(PairedPhonesTest, NothingOnSqliteOrWithoutTheFile) {
  DbState lite(ResolvedDbConfig{{}, SqliteTarget{dir_.path() / "other.sqlite"}, {}},
               open_database(SqliteTarget{dir_.path() / "other.sqlite"}));
  EXPECT_EQ(carry_paired_phones(lite, file_).devices, 0u);
  EXPECT_EQ(carry_paired_phones(*shop_, dir_.path() / "missing.sqlite").devices, 0u);
  EXPECT_FALSE(phone::phone_device_lookup(*shop_, "digest-a"));
}

}  // namespace
}  // namespace kr::db::move
