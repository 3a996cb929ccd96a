// The phones a PC paired while it worked alone stay known to the shop whose
// PostgreSQL database it starts on: their tokens, people and registers.
#include <gtest/gtest.h>

#include "db/frame/db_state.h"
#include "db/move/paired_phones.h"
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

TEST_F(PairedPhonesTest, NothingOnSqliteOrWithoutTheFile) {
  DbState lite(ResolvedDbConfig{{}, SqliteTarget{dir_.path() / "other.sqlite"}, {}},
               open_database(SqliteTarget{dir_.path() / "other.sqlite"}));
  EXPECT_EQ(carry_paired_phones(lite, file_).devices, 0u);
  EXPECT_EQ(carry_paired_phones(*shop_, dir_.path() / "missing.sqlite").devices, 0u);
  EXPECT_FALSE(phone::phone_device_lookup(*shop_, "digest-a"));
}

}  // namespace
}  // namespace kr::db::move
