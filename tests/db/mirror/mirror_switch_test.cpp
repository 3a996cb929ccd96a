// A phone following a shop: the snapshot received in pieces and installed,
// the working database switched to the shop's data keeping the device's own
// rows, installed again, rebuilt, and left for the phone's own data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "db/frame/sqlite_connection.h"
#include "db/mirror/mirror_apply.h"
#include "db/mirror/mirror_switch.h"
#include "db/open/open_database.h"
#include "db/sync/change_journal.h"
#include "tests/support/base64.h"
#include "tests/support/pg.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MirrorSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    const DatabaseTarget live{SqliteTarget{dir_ / "pos.sqlite"}};
    db_ = std::make_unique<DbState>(ResolvedDbConfig{{}, live}, open_database(live));
    install_change_journal(*db_);
    sql(R"sql(
      INSERT INTO products (id, name) VALUES ('own-p', 'Own');
      INSERT INTO app_settings (key, value_json, updated_at) VALUES
        ('auth.instance-secret', '"phone-secret"', 't1'), ('kr-phone-setup', '{"a":1}', 't1');
      INSERT INTO register_sessions (register_id, active_client, updated_at) VALUES ('register-main', 2, 't1');
      INSERT INTO print_jobs (id, request_key, kind, document_id, printer_destination, payload_sha256, payload,
        created_at, updated_at, created_by) VALUES ('job-phone', 'receipt:phone', 'receipt', 'sale-1', 'p', 'h', x'00', 't', 't', 'u1');
      INSERT INTO work_sessions (id, user_id, user_name, register_id, start_time, status)
        VALUES ('ws-phone', 'u1', 'Ana', 'register-main', 't1', 'active');
    )sql");
    // The shop: its own products, carts, secret and receipt setting, with
    // the journal's triggers as a snapshot would carry them.
    auto shop = open_database(DatabaseTarget{SqliteTarget{shop_dir_ / "shop.sqlite"}});
    shop->batch(R"sql(
      INSERT INTO products (id, name) VALUES ('shop-p', 'Shop');
      INSERT INTO app_settings (key, value_json, updated_at) VALUES
        ('auth.instance-secret', '"shop-secret"', 't2'), ('kr-phone-receipt', '"r"', 't2');
      INSERT INTO register_sessions (register_id, active_client, updated_at) VALUES ('register-main', 9, 't2');
      INSERT INTO print_jobs (id, request_key, kind, document_id, printer_destination, payload_sha256, payload,
        created_at, updated_at, created_by) VALUES ('job-shop', 'receipt:shop', 'receipt', 'sale-1', 'p', 'h', x'00', 't', 't', 'u1');
      CREATE TABLE IF NOT EXISTS probe (id TEXT PRIMARY KEY);
      CREATE TRIGGER kr_sync1_probe_ins AFTER INSERT ON probe BEGIN SELECT 1; END;
    )sql");
    shop->batch("VACUUM INTO '" + (shop_dir_ / "snapshot.sqlite").string() + "'");
    snapshot_ = file_bytes(shop_dir_ / "snapshot.sqlite");
  }
  void sql(const std::string& text) { db_->run([&](Connection& c) { c.batch(text); }); }
  std::string live(const std::string& q) {
    return db_->run([&](Connection& c) {
      return c.one("SELECT CAST((" + q + ") AS TEXT)", {},
                   [](const Row& r) { return r.is_null(0) ? std::string("NULL") : r.text(0); });
    });
  }
  void send(std::string_view bytes, std::size_t chunk = 65536) {
    for (std::uint32_t part = 0; part * chunk < bytes.size() || part == 0; ++part) {
      mirror_chunk(dir_.path(), part, test::base64_lines(bytes.substr(part * chunk, chunk)));
    }
  }
  // The copy a shop named `name` sends: its one article, then what `insert`
  // writes.
  std::string shop_copy(const std::string& insert, const std::string& name) {
    auto shop = open_database(DatabaseTarget{SqliteTarget{shop_dir_ / (name + ".sqlite")}});
    shop->batch("INSERT INTO products (id, name) VALUES ('shop-p', 'Shop');" + insert);
    shop->batch("VACUUM INTO '" + (shop_dir_ / (name + "-copy.sqlite")).string() + "'");
    return file_bytes(shop_dir_ / (name + "-copy.sqlite"));
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  std::string error_of(auto&& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.text();
    }
    return "<no error>";
  }

  test::TempDir dir_;
  test::TempDir shop_dir_;
  std::unique_ptr<DbState> db_;
  std::string snapshot_;
};

TEST_F(MirrorSwitch, InstallKeepsTheDevicesRowsAndLeaveBringsTheOwnDataBack) {
  send(snapshot_);
  mirror_install_download(*db_, dir_.path());
  EXPECT_TRUE(mirror_exists(dir_.path()));
  EXPECT_FALSE(fs::exists(dir_ / "phone-mirror.sqlite.download"));
  EXPECT_FALSE(fs::exists(dir_ / "phone-mirror.sqlite.incoming"));
  EXPECT_EQ(mode(dir_ / "phone-mirror.sqlite"), 0600u);
  EXPECT_EQ(mode(dir_ / "own-shop.sqlite"), 0600u);

  EXPECT_EQ(live("SELECT group_concat(id) FROM products"), "shop-p");
  EXPECT_EQ(live("SELECT value_json FROM app_settings WHERE key = 'auth.instance-secret'"), "\"phone-secret\"");
  EXPECT_EQ(live("SELECT value_json FROM app_settings WHERE key = 'kr-phone-setup'"), "{\"a\":1}");
  EXPECT_EQ(live("SELECT value_json FROM app_settings WHERE key = 'kr-phone-receipt'"), "\"r\"");
  EXPECT_EQ(live("SELECT group_concat(active_client) FROM register_sessions"), "2");
  EXPECT_EQ(live("SELECT group_concat(id) FROM print_jobs"), "job-phone");  // the device's queue, not the shop's
  EXPECT_EQ(live("SELECT status FROM work_sessions WHERE id = 'ws-phone'"), "active");
  EXPECT_EQ(live("SELECT name FROM registers WHERE id = 'register-main'"), "Caisse principale");
  {
    auto m = SqliteConnection::open(dir_ / "phone-mirror.sqlite", false);
    EXPECT_FALSE(m->exists("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr_sync1_%'"));
  }
  // The working database journals the device's own writes again at once,
  // not only after the next start.
  EXPECT_EQ(live("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'kr_sync1_products_%'"), "3");
  sql("UPDATE products SET name = 'Shop 2' WHERE id = 'shop-p'");
  EXPECT_EQ(live("SELECT COUNT(*) FROM sync_changes WHERE table_name = 'products' AND row_key LIKE '%shop-p%'"), "1");

  // A second install keeps the saved own data byte for byte.
  const std::string own = file_bytes(dir_ / "own-shop.sqlite");
  send(snapshot_);
  mirror_install_download(*db_, dir_.path());
  EXPECT_EQ(file_bytes(dir_ / "own-shop.sqlite"), own);

  // Changes arrive; a rebuild keeps them (they are in the mirror file).
  EXPECT_EQ(mirror_apply(*db_, dir_.path(),
                         {RowChange{0, "products", {"new-p"}, {{"id", "new-p"}, {"name", "New"}}}}, false),
            1);
  sql("INSERT INTO registers (id, name) VALUES ('reg-2', 'Deux');"
      "INSERT INTO work_sessions (id, user_id, user_name, register_id, start_time, status) "
      "VALUES ('ws-2', 'u2', 'Bo', 'reg-2', 't3', 'active')");
  mirror_rebuild(*db_, dir_.path(), std::nullopt);
  EXPECT_EQ(live("SELECT group_concat(id) FROM (SELECT id FROM products ORDER BY id)"), "new-p,shop-p");
  EXPECT_EQ(live("SELECT COUNT(*) FROM work_sessions WHERE status = 'active'"), "2");

  // Leave: the own data back, only the settings and whole tables cross.
  sql("UPDATE app_settings SET value_json = '{\"a\":2}' WHERE key = 'kr-phone-setup'");
  mirror_leave(*db_, dir_.path());
  EXPECT_FALSE(mirror_exists(dir_.path()));
  EXPECT_FALSE(fs::exists(dir_ / "own-shop.sqlite"));
  EXPECT_EQ(live("SELECT group_concat(id) FROM products"), "own-p");
  EXPECT_EQ(live("SELECT value_json FROM app_settings WHERE key = 'kr-phone-setup'"), "{\"a\":2}");
  EXPECT_EQ(live("SELECT COUNT(*) FROM work_sessions WHERE id = 'ws-2'"), "0");
  EXPECT_EQ(error_of([&] { mirror_rebuild(*db_, dir_.path(), std::nullopt); }), "mirror:not-linked");
}

TEST_F(MirrorSwitch, DownloadsThatAreNoShopAreRefusedAndTouchNothing) {
  auto no_products = open_database(DatabaseTarget{SqliteTarget{shop_dir_ / "other.sqlite"}});
  no_products->batch("DROP TABLE products");
  no_products->batch("VACUUM INTO '" + (shop_dir_ / "other-copy.sqlite").string() + "'");
  const std::string header("SQLite format 3\0", 16);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"99 bytes with the header", header + std::string(83, 'x')},
      {"no header", std::string(4096, 'x')},
      {"no products table", file_bytes(shop_dir_ / "other-copy.sqlite")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send(c.bytes);
    EXPECT_EQ(error_of([&] { mirror_install_download(*db_, dir_.path()); }), "mirror:not-a-shop");
    EXPECT_FALSE(fs::exists(dir_ / "phone-mirror.sqlite.download"));
    EXPECT_FALSE(fs::exists(dir_ / "phone-mirror.sqlite.incoming"));
    EXPECT_FALSE(mirror_exists(dir_.path()));
    EXPECT_FALSE(fs::exists(dir_ / "own-shop.sqlite"));
    EXPECT_EQ(live("SELECT group_concat(id) FROM products"), "own-p");
  }
  // No download at all, and text that is not base64.
  EXPECT_EQ(error_of([&] { mirror_install_download(*db_, dir_.path()); }), "mirror:not-a-shop");
  EXPECT_EQ(error_of([&] { mirror_chunk(dir_.path(), 0, "QQ==x"); }), "mirror:not-a-shop");
  EXPECT_FALSE(fs::exists(dir_ / "phone-mirror.sqlite.download"));
}

TEST_F(MirrorSwitch, ChunksAppendInTheOrderSent) {
  mirror_chunk(dir_.path(), 0, "QQ==");
  mirror_chunk(dir_.path(), 1, "Qg==");
  mirror_chunk(dir_.path(), 2, "Qw==");
  mirror_chunk(dir_.path(), 1, "Qg==");
  EXPECT_EQ(file_bytes(dir_ / "phone-mirror.sqlite.download"), "ABCB");
  EXPECT_EQ(mode(dir_ / "phone-mirror.sqlite.download"), 0600u);
  mirror_chunk(dir_.path(), 0, "");
  EXPECT_EQ(file_bytes(dir_ / "phone-mirror.sqlite.download"), "");
}

// The mirror is there when anything holds its name, a folder too: nothing
// would then install over it unseen.
TEST_F(MirrorSwitch, AnythingUnderTheMirrorsNameIsAMirror) {
  EXPECT_FALSE(mirror_exists(dir_.path()));
  fs::create_directory(dir_ / "phone-mirror.sqlite");
  EXPECT_TRUE(mirror_exists(dir_.path()));
}

TEST_F(MirrorSwitch, LeaveWithoutSavedDataKeepsTheShopsRows) {
  send(snapshot_);
  mirror_install_download(*db_, dir_.path());
  fs::remove(dir_ / "own-shop.sqlite");
  mirror_leave(*db_, dir_.path());
  EXPECT_FALSE(mirror_exists(dir_.path()));
  EXPECT_EQ(live("SELECT group_concat(id) FROM products"), "shop-p");
  linked_staff_clear(dir_.path());  // no file: no failure
}

TEST_F(MirrorSwitch, RebuildKeepsThisPcsRegisterAndItsOpenDays) {
  send(snapshot_);
  mirror_install_download(*db_, dir_.path());
  // The mirror knows this PC's register already, under the shop's name.
  {
    auto m = SqliteConnection::open(dir_ / "phone-mirror.sqlite", false);
    m->batch("INSERT INTO registers (id, name, machine_id) VALUES ('reg-pc', 'Caisse du fond', 'pc-1')");
  }
  sql(R"sql(
    INSERT INTO registers (id, name, machine_id) VALUES ('reg-pc', 'Ce PC', 'pc-1'), ('reg-other', 'Autre', 'pc-2');
    INSERT INTO shifts (id, register_id, business_date, opened_by_user_id, opened_by_user_name, opened_at, status) VALUES
      ('sh-open', 'reg-pc', '2025-03-02', 'u1', 'Ana', 't', 'open'),
      ('sh-done', 'reg-pc', '2025-02-28', 'u1', 'Ana', 't', 'closed'),
      ('sh-other', 'reg-other', '2025-03-02', 'u2', 'Bo', 't', 'open');
  )sql");
  mirror_rebuild(*db_, dir_.path(), std::string("pc-1"));
  EXPECT_EQ(live("SELECT group_concat(id || '=' || name) FROM (SELECT id, name FROM registers ORDER BY id)"),
            "reg-pc=Caisse du fond,register-main=Caisse principale");
  EXPECT_EQ(live("SELECT group_concat(id || '=' || status) FROM shifts"), "sh-open=open");
  EXPECT_EQ(live("SELECT status FROM work_sessions WHERE id = 'ws-phone'"), "active");
}

// The quotes and orders a phone saves never reach the shop: every new copy
// of the shop (a rebuild, a copy after the shop moved) keeps them with the
// states the phone gave them, the later state of a document winning.
TEST_F(MirrorSwitch, QuotesAndOrdersSavedOnThePhoneOutliveEveryNewCopy) {
  const std::string doc_columns = "INSERT INTO sales_documents (id, kind, status, total, created_at, updated_at) VALUES ";
  sql(doc_columns + "('doc-alone', 'proforma', 'draft', 10, 't0', 't0')");
  const auto documents = [&] {
    return live("SELECT group_concat(d, ' ') FROM (SELECT id || '=' || status AS d FROM sales_documents ORDER BY id)");
  };
  // The first pairing sets the phone's own shop aside, its quote with it.
  send(shop_copy(doc_columns +
                     "('doc-shop', 'proforma', 'draft', 50, 't1', 't1'), ('doc-still', 'order', 'confirmed', 70, 't1', "
                     "'t1')",
                 "first"));
  mirror_install_download(*db_, dir_.path());
  EXPECT_EQ(documents(), "doc-shop=draft doc-still=confirmed");

  // On the phone: an order of 320 taken to "ready", the shop's quote sent.
  sql(doc_columns + "('doc-phone', 'order', 'ready', 320, 't5', 't5');"
                    "UPDATE sales_documents SET status = 'sent', updated_at = 't6' WHERE id = 'doc-shop'");
  mirror_rebuild(*db_, dir_.path(), std::nullopt);
  EXPECT_EQ(documents(), "doc-phone=ready doc-shop=sent doc-still=confirmed");

  // The shop moves and the phone copies it again: the shop accepted its quote
  // since (a later state than the phone's) and saved another one.
  send(shop_copy(doc_columns +
                     "('doc-shop', 'proforma', 'accepted', 50, 't1', 't9'), ('doc-still', 'order', 'confirmed', 70, 't1', "
                     "'t1'), ('doc-new', 'proforma', 'draft', 5, 't8', 't8')",
                 "moved"));
  mirror_install_download(*db_, dir_.path());
  EXPECT_EQ(documents(), "doc-new=draft doc-phone=ready doc-shop=accepted doc-still=confirmed");
  EXPECT_EQ(live("SELECT total FROM sales_documents WHERE id = 'doc-phone'"), "320.0");

  // A copy of another shop keeps none of them: they name this shop's
  // customers and articles.
  send(shop_copy(doc_columns + "('doc-other', 'proforma', 'draft', 9, 't1', 't1')", "other"));
  mirror_install_download(*db_, dir_.path(), true);
  EXPECT_EQ(documents(), "doc-other=draft");

  // Leaving brings the phone's own shop back as it was before the pairing.
  mirror_leave(*db_, dir_.path());
  EXPECT_EQ(documents(), "doc-alone=draft");
}

// A quote or order the shop closed (sold, cancelled, expired) before the
// phone heard of it stays closed in the next copy, whatever the phone did
// to it on its older copy meanwhile: taken back open, the phone would offer
// the shop's sold quote again, for good, since a closed document never
// moves on at the shop to win it back.
TEST_F(MirrorSwitch, ADocumentTheShopClosedStaysClosedInTheNextCopy) {
  const std::string doc_columns =
      "INSERT INTO sales_documents (id, kind, status, total, created_at, updated_at, converted_sale_id) VALUES ";
  const auto documents = [&] {
    return live(
        "SELECT group_concat(d, ' ') FROM (SELECT id || '=' || status || COALESCE('/' || converted_sale_id, '') AS d "
        "FROM sales_documents ORDER BY id)");
  };
  send(shop_copy(doc_columns +
                     "('doc-q', 'proforma', 'sent', 50, 't1', 't1', NULL), ('doc-o', 'order', 'confirmed', 70, 't1', "
                     "'t1', NULL), ('doc-s', 'proforma', 'sent', 9, 't1', 't1', NULL)",
                 "first"));
  mirror_install_download(*db_, dir_.path());
  // On the phone, later than the shop's own changes below: each moved on.
  sql("UPDATE sales_documents SET status = 'accepted', updated_at = 't6' WHERE id IN ('doc-q', 'doc-s');"
      "UPDATE sales_documents SET status = 'ready', updated_at = 't6' WHERE id = 'doc-o'");
  // Meanwhile the shop sold the quote and cancelled the order.
  send(shop_copy(doc_columns +
                     "('doc-q', 'proforma', 'converted', 50, 't1', 't3', 'sale-pc'), ('doc-o', 'order', 'cancelled', 70, "
                     "'t1', 't4', NULL), ('doc-s', 'proforma', 'sent', 9, 't1', 't1', NULL)",
                 "moved"));
  mirror_install_download(*db_, dir_.path());
  EXPECT_EQ(documents(), "doc-o=cancelled doc-q=converted/sale-pc doc-s=accepted");
}

TEST_F(MirrorSwitch, ASwitchThatFailsLeavesTheWorkingDatabaseWhollyAsItWas) {
  // A shop whose carts table refuses every row: writing the device's carts
  // into the prepared copy fails after the shop's data is in it.
  auto shop = open_database(DatabaseTarget{SqliteTarget{shop_dir_ / "guarded.sqlite"}});
  shop->batch(R"sql(
    INSERT INTO products (id, name) VALUES ('shop-p', 'Shop');
    CREATE TRIGGER carts_closed BEFORE INSERT ON register_sessions BEGIN SELECT RAISE(ABORT, 'carts closed'); END;
  )sql");
  shop->batch("VACUUM INTO '" + (shop_dir_ / "guarded-copy.sqlite").string() + "'");
  const std::string before = live("SELECT group_concat(id) FROM products") + "/" +
                             live("SELECT value_json FROM app_settings WHERE key = 'auth.instance-secret'");
  send(file_bytes(shop_dir_ / "guarded-copy.sqlite"));
  EXPECT_NE(error_of([&] { mirror_install_download(*db_, dir_.path()); }).find("carts closed"), std::string::npos);
  EXPECT_EQ(live("SELECT group_concat(id) FROM products") + "/" +
                live("SELECT value_json FROM app_settings WHERE key = 'auth.instance-secret'"),
            before);
  EXPECT_EQ(live("SELECT group_concat(active_client) FROM register_sessions"), "2");
  EXPECT_EQ(live("SELECT COUNT(*) FROM sqlite_master WHERE name = 'carts_closed'"), "0");
  EXPECT_FALSE(fs::exists(dir_ / "mirror-work" / "mirror-prepared.sqlite"));
}

TEST(MirrorSwitchPg, AnInstallOnPostgresPlacesTheMirrorAndRefuses) {
  KR_REQUIRE_PG();
  test::PgDatabase pg;
  test::TempDir dir;
  const DatabaseTarget target{PostgresTarget{pg.url()}};
  DbState db(ResolvedDbConfig{{}, target}, open_database(target));
  auto shop = open_database(DatabaseTarget{SqliteTarget{dir / "shop.sqlite"}});
  shop->batch("INSERT INTO products (id, name) VALUES ('shop-p', 'Shop')");
  shop->batch("VACUUM INTO '" + (dir / "snapshot.sqlite").string() + "'");
  mirror_chunk(dir.path(), 0, test::base64_lines(file_bytes(dir / "snapshot.sqlite")));
  try {
    mirror_install_download(db, dir.path());
    ADD_FAILURE() << "installed on PostgreSQL";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "mirror:not-sqlite");
  }
  EXPECT_TRUE(mirror_exists(dir.path()));
  EXPECT_FALSE(fs::exists(dir / "phone-mirror.sqlite.download"));
  EXPECT_FALSE(fs::exists(dir / "own-shop.sqlite"));
}

}  // namespace
}  // namespace kr::db
