// Hosting a shop on a real server of this PC, then what every later start
// and a joining PC do with it: the host's first start moves the data, later
// ones find the mark; a member joins with the host's envelope over TLS and
// starts on the host's database; a server with another certificate is
// refused; a failed move gives the hosted shop up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/shop/join_envelope.h"
#include "app/shop/link_file.h"
#include "app/shop/link_state.h"
#include "app/shop/shop_certificate.h"
#include "app/shop/shop_host.h"
#include "app/shop/shop_join.h"
#include "app/shop/shop_link_commands.h"
#include "app/shop/shop_start.h"
#include "app/shop/shop_urls.h"
#include "app/startup/init_database.h"
#include "db/auth/signing_secret.h"
#include "db/open/open_database.h"
#include "db/secrets/fake_sealer.h"
#include "db/util/codes.h"
#include "db/error.h"
#include "db/move/shop_move.h"
#include "db/open/connect_postgres.h"
#include "db/open/schema_level.h"
#include "tests/app/shop/shop_cluster.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

app::HostedStartError start_error_of(auto&& fn) {
  try {
    fn();
  } catch (const app::HostedStartError& e) {
    return e;
  }
  return {"", false};
}

std::int64_t count_on(const std::string& url, const std::string& sql) {
  auto c = db::connect_postgres(url);
  return c->one(sql, {}, [](const db::Row& r) { return r.i64(0); });
}

class ShopHosting : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    KR_REQUIRE_SHOP_SERVER();
    open_to_server(dir_.path());
  }
  void TearDown() override {
    if (auto s = shop::local_postgres_layout(std::nullopt, dir_ / "shop-db", port_)) stop_quietly(*s);
    db::set_shop_certificate(std::nullopt);
    CommandTest::TearDown();
  }
  std::uint16_t port_ = free_loopback_port();
  ScopedEnv port_env_{"KR_SHOP_DB_PORT", std::to_string(port_)};
};

TEST_F(ShopHosting, HostThenStartThenJoin) {
  const std::string manager = login("6829");
  EXPECT_EQ(call("shop_host", {{"authToken", login("9473")}}).body, "shop:not-manager");

  // Hosting: a trial move, the link written, the process unchanged.
  const auto hosted = call("shop_host", {{"authToken", manager}});
  ASSERT_TRUE(hosted.ok) << hosted.body;
  const auto counts = hosted.json();
  EXPECT_EQ(hosted.body.substr(0, 10), "{\"tables\":");
  EXPECT_GT(counts["tables"].get<int>(), 0);
  EXPECT_GT(counts["rows"].get<int>(), 0);
  const auto link = shop::shop_link_file_read(dir_.path());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->role, "host");
  EXPECT_EQ(link->host, "");
  EXPECT_EQ(link->port, port_);
  EXPECT_EQ(link->password.size(), 32u);
  EXPECT_EQ(read_file(dir_ / "shop-db-cert.pem"), link->certificate);
  EXPECT_TRUE(read_file(dir_ / "shop-db-key.pem").starts_with("-----BEGIN PRIVATE KEY-----"));
  EXPECT_EQ(fs::status(dir_ / "shop-db-key.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string admin_url = shop::local_database_url(port_, link->password, "postgres");
  EXPECT_EQ(count_on(admin_url, "SELECT count(*) FROM pg_database WHERE datname = 'kr_shop_trial'"), 0);
  EXPECT_EQ(count_on(admin_url, "SELECT count(*) FROM pg_database WHERE datname = 'kr_shop'"), 1);
  EXPECT_EQ(count_on(admin_url, "SELECT count(*) FROM pg_roles WHERE rolname = 'kr' AND NOT rolsuper"), 1);

  const auto status = call("shop_link_status", {{"authToken", manager}}).json();
  EXPECT_EQ(status["role"], "alone");
  EXPECT_EQ(status["nextRole"], "host");
  EXPECT_EQ(status["restartNeeded"], true);
  EXPECT_EQ(call("shop_host", {{"authToken", manager}}).body, "shop:already-linked");
  // The password is in no reply.
  EXPECT_EQ(hosted.body.find(link->password), std::string::npos);
  EXPECT_EQ(call("shop_link_status", {{"authToken", manager}}).body.find(link->password), std::string::npos);

  // The trial's copy is the shop database already, with the proof of what
  // it was made from; the first start finds the file unchanged and keeps
  // that copy (a row only the copy holds stays); a later one finds the mark.
  const fs::path db_path = dir_ / "pos.sqlite";
  const std::int64_t users = count("SELECT count(*) FROM users");
  const std::string shop_url = shop::local_database_url(port_, link->password, "kr_shop");
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM users"), users);
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id LIKE 'shop-move-proof-v1:%'"), 1);
  db::connect_postgres(shop_url)->batch("INSERT INTO schema_migrations (id, applied_at) VALUES ('only-in-the-copy', 't')");
  {
    auto first = shop::shop_db_start_hosted(*link, std::nullopt, db_path);
    EXPECT_EQ(first.url, shop_url);
    EXPECT_EQ(first.conn->one("SELECT count(*) FROM users", {}, [](const db::Row& r) { return r.i64(0); }), users);
  }
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id = 'only-in-the-copy'"), 1);
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id LIKE 'shop-move-proof-v1:%'"), 0);
  sql("UPDATE users SET name = 'Changé après' WHERE id = 'cashier-1'");
  fs::remove(dir_ / "shop-db-cert.pem");
  {
    auto again = shop::shop_db_start_hosted(*link, std::nullopt, db_path);
    EXPECT_EQ(again.conn->one("SELECT count(*) FROM users WHERE name = 'Changé après'", {},
                              [](const db::Row& r) { return r.i64(0); }),
              0);
  }
  EXPECT_EQ(read_file(dir_ / "shop-db-cert.pem"), link->certificate);

  // A member joins with the host's envelope and starts on the host's data.
  TempDir member;
  const shop::JoinTicket ticket{"Épicerie", link->port, link->password, link->auth_secret, link->certificate};
  const auto envelope = shop::seal_join_envelope(ticket, "ABCD-EFGH-JKMN-PQRS");
  const auto joined = shop::shop_join_run(member.path(), "http://127.0.0.1:8080/", "abcd efgh jkmn pqrs", envelope);
  EXPECT_EQ(joined.store_name, "Épicerie");
  EXPECT_FALSE(db::shop_certificate());  // the pin served the test connection only
  const auto member_link = shop::shop_link_file_read(member.path());
  ASSERT_TRUE(member_link);
  EXPECT_EQ(member_link->role, "member");
  EXPECT_EQ(member_link->host, "127.0.0.1");
  EXPECT_EQ(member_link->auth_secret, link->auth_secret);
  EXPECT_EQ(error_of([&] { shop::shop_join_run(member.path(), "127.0.0.1", "ABCDEFGHJKMNPQRS", envelope); }),
            "shop:already-linked");
  {
    auto on_host = shop::shop_db_start_hosted(*member_link, std::nullopt, member / "pos.sqlite");
    EXPECT_EQ(on_host.url.find("@kr-shop:"), on_host.url.find('@'));
    EXPECT_NE(on_host.url.find("hostaddr=127.0.0.1&sslmode=require"), std::string::npos) << on_host.url;
    EXPECT_EQ(on_host.conn->one("SELECT count(*) FROM users", {}, [](const db::Row& r) { return r.i64(0); }), users);
    EXPECT_EQ(on_host.conn->one("SELECT count(*) FROM pg_stat_ssl WHERE pid = pg_backend_pid() AND ssl", {},
                                [](const db::Row& r) { return r.i64(0); }),
              1);
  }

  // The shop's database opened by a newer program: a joining PC is told so
  // before it is linked (it could not start on the shop afterwards, nor go
  // back to working alone), and a member's start gives the same text.
  {
    const std::string newer = db::schema_level_marker(db::kSchemaLevel + 1);
    db::connect_postgres(shop_url)->execute("INSERT INTO schema_migrations (id, applied_at) VALUES ($1, 't')", {newer});
    TempDir late;
    EXPECT_EQ(error_of([&] { shop::shop_join_run(late.path(), "127.0.0.1", "ABCDEFGHJKMNPQRS", envelope); }),
              db::kNewerSchemaText);
    EXPECT_FALSE(fs::exists(late / "shop-link.json"));
    EXPECT_FALSE(db::shop_certificate());
    EXPECT_EQ(start_error_of([&] { shop::shop_db_start_hosted(*member_link, std::nullopt, member / "pos.sqlite"); }).text,
              db::kNewerSchemaText);
    db::connect_postgres(shop_url)->execute("DELETE FROM schema_migrations WHERE id = $1", {newer});
  }

  // The same address and password behind another certificate: refused, and
  // nothing written.
  TempDir other;
  auto forged = ticket;
  forged.certificate = shop::make_shop_certificate().certificate_pem;
  const std::string refused = error_of([&] {
    shop::shop_join_run(other.path(), "127.0.0.1", "ABCDEFGHJKMNPQRS", shop::seal_join_envelope(forged, "ABCDEFGHJKMNPQRS"));
  });
  EXPECT_TRUE(refused.starts_with("shop:unreachable: Secure PostgreSQL connection failed: ")) << refused;
  EXPECT_FALSE(fs::exists(other / "shop-link.json"));
  EXPECT_FALSE(db::shop_certificate());

  // A move that fails gives the hosted shop up; the local file is untouched.
  { db::connect_postgres(shop_url)->execute("DELETE FROM schema_migrations WHERE id = $1", {std::string(db::move::kShopMovedMark)}); }
  std::ofstream(dir_ / "broken.sqlite") << "not a database";
  const std::string local_before = read_file(db_path);
  const auto failed = start_error_of([&] { shop::shop_db_start_hosted(*link, std::nullopt, dir_ / "broken.sqlite"); });
  EXPECT_TRUE(failed.move_failed) << failed.text;
  shop::shop_db_abandon(*link, std::nullopt, dir_.path());
  EXPECT_FALSE(fs::exists(dir_ / "shop-link.json"));
  EXPECT_FALSE(fs::exists(dir_ / "shop-db"));
  bool aside = false;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    aside = aside || e.path().filename().string().starts_with("shop-db.abandoned-");
  }
  EXPECT_TRUE(aside);
  EXPECT_EQ(read_file(db_path), local_before);
}

// The program works on its file until it restarts: a sale made after
// hosting is not lost. The first start then moves the file again through a
// new trial, and a file it cannot move leaves the kept copy and its proof as
// they were, for the next start to try again.
TEST_F(ShopHosting, AFileWrittenAfterHostingIsMovedAgainAtTheFirstStart) {
  const auto hosted = call("shop_host", {{"authToken", login("6829")}});
  ASSERT_TRUE(hosted.ok) << hosted.body;
  const auto link = shop::shop_link_file_read(dir_.path());
  ASSERT_TRUE(link);
  const fs::path db_path = dir_ / "pos.sqlite";
  const std::string shop_url = shop::local_database_url(port_, link->password, "kr_shop");
  const std::string admin_url = shop::local_database_url(port_, link->password, "postgres");
  db::connect_postgres(shop_url)->batch("INSERT INTO schema_migrations (id, applied_at) VALUES ('only-in-the-copy', 't')");
  sql("UPDATE users SET name = 'Vendu après' WHERE id = 'cashier-1'");

  // A file that cannot be read: the start fails as a move does, and the
  // copy keeps its proof.
  std::ofstream(dir_ / "broken.sqlite") << "not a database";
  const auto failed = start_error_of([&] { shop::shop_db_start_hosted(*link, std::nullopt, dir_ / "broken.sqlite"); });
  EXPECT_TRUE(failed.move_failed) << failed.text;
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id = 'only-in-the-copy'"), 1);
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id LIKE 'shop-move-proof-v1:%'"), 1);

  {
    auto first = shop::shop_db_start_hosted(*link, std::nullopt, db_path);
    EXPECT_EQ(first.conn->one("SELECT count(*) FROM users WHERE name = 'Vendu après'", {},
                              [](const db::Row& r) { return r.i64(0); }),
              1);
  }
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM users"), count("SELECT count(*) FROM users"));
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id = 'only-in-the-copy'"), 0);
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM schema_migrations WHERE id LIKE 'shop-move-proof-v1:%'"), 0);
  EXPECT_EQ(count_on(admin_url, "SELECT count(*) FROM pg_database WHERE datname LIKE 'kr_shop_%'"), 0);

  // Later starts find the mark and move nothing.
  sql("UPDATE users SET name = 'Encore après' WHERE id = 'cashier-1'");
  { shop::shop_db_start_hosted(*link, std::nullopt, db_path); }
  EXPECT_EQ(count_on(shop_url, "SELECT count(*) FROM users WHERE name = 'Encore après'"), 0);
}

// The real start's services, without touching this machine's start-up
// entry and sleep settings.
struct StartServices : app::ShopServices {
  std::unique_ptr<app::ShopServices> real = shop::linked_shop_services();
  std::optional<fs::path> find_postgres_programs(const std::optional<fs::path>& p) override {
    return real->find_postgres_programs(p);
  }
  std::optional<app::ShopLink> shop_link_file_read(const fs::path& f) override { return real->shop_link_file_read(f); }
  app::HostedConnection shop_db_start_hosted(const app::ShopLink& l, const std::optional<fs::path>& p,
                                             const fs::path& d) override {
    return real->shop_db_start_hosted(l, p, d);
  }
  void shop_db_abandon(const app::ShopLink& l, const std::optional<fs::path>& p, const fs::path& f) override {
    real->shop_db_abandon(l, p, f);
  }
  std::optional<std::string> shop_host_lookup(const app::ShopLink&) override { return std::nullopt; }
  void shop_link_file_write(const fs::path& f, const app::ShopLink& l) override { real->shop_link_file_write(f, l); }
  void wait_tailscale_ready(int) override {}
  std::string tailscale_state() override { return "running"; }
  void open_tailscale_app() override {}
  bool local_postgres_layout(const std::optional<fs::path>& p, const fs::path& c, int port) override {
    return real->local_postgres_layout(p, c, port);
  }
  app::ShopLink shop_host_setup(const std::optional<fs::path>& p, const fs::path& c, int port, const fs::path& f,
                                const fs::path& d, const std::string& secret) override {
    return real->shop_host_setup(p, c, port, f, d, secret);
  }
  void apply_startup_setting_at_launch(const fs::path&) override { ++startup_settings; }
  int startup_settings = 0;
};

struct QuietDialogs : app::StartupDialogs {
  std::vector<std::string> shown;
  void error(const std::string&, const std::string& m) override { shown.push_back(m); }
  void info(const std::string&, const std::string& m) override { shown.push_back(m); }
  bool ask(const std::string&, const std::string& m, const std::string&, const std::string&) override {
    shown.push_back(m);
    return false;
  }
};

TEST_F(ShopHosting, ANewInstallationWithItsOwnServerProgramsHostsAtItsFirstStart) {
  // The installation's own copy of the programs (here the system's, named by
  // KR_POSTGRES_DIR); a data folder with nothing in it yet.
  const auto system = shop::find_postgres_programs(std::nullopt, true);
  ASSERT_TRUE(system);
  ScopedEnv programs("KR_POSTGRES_DIR", system->parent_path().string());
  TempDir fresh;
  open_to_server(fresh.path());
  const fs::path folder = fresh / "kavrelo";
  StartServices services;
  QuietDialogs dialogs;
  secrets::FakeSealer sealer{"pc-new"};
  app::InitDatabaseDeps deps{services, dialogs, [](const db::DatabaseTarget& t) { return db::open_database(t); },
                             [&sealer](db::DbState& db) { return hex_text(auth::instance_secret(db, sealer)); },
                             std::nullopt};
  fs::create_directories(folder);
  const db::ResolvedDbConfig config{folder / "database-config.json", db::SqliteTarget{folder / "pos.sqlite"},
                                    db::DatabaseConfigSource::DefaultSqlite};
  auto db = app::init_database(deps, folder / "pos.sqlite", config);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(db->dialect(), db::Dialect::Postgres);
  const auto link = shop::shop_link_file_read(folder);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->role, "host");
  EXPECT_EQ(std::get<db::PostgresTarget>(db->config().target).url,
            shop::local_database_url(port_, link->password, "kr_shop"));
  EXPECT_EQ(shop::shop_link_state()->role, "host");
  EXPECT_EQ(services.startup_settings, 1);
  db.reset();
  if (auto s = shop::local_postgres_layout(std::nullopt, folder / "shop-db", port_)) stop_quietly(*s);
}

TEST_F(ShopHosting, StartRefusalsBeforeAnyConnection) {
  app::ShopLink member{"member", "127.0.0.1", port_, "pw", "00", "not a certificate"};
  const auto bad_cert = start_error_of([&] { shop::shop_db_start_hosted(member, std::nullopt, dir_ / "pos.sqlite"); });
  EXPECT_TRUE(bad_cert.text.starts_with("The shop's certificate cannot be read: ")) << bad_cert.text;
  EXPECT_FALSE(bad_cert.move_failed);
  EXPECT_FALSE(db::shop_certificate());

  app::ShopLink host{"host", "", port_, "pw", "00", shop::make_shop_certificate().certificate_pem};
  const auto missing = start_error_of([&] { shop::shop_db_start_hosted(host, std::nullopt, dir_ / "pos.sqlite"); });
  EXPECT_EQ(missing.text, "The shop's database folder is missing: " + (dir_ / "shop-db").string());
  EXPECT_FALSE(missing.move_failed);
}

}  // namespace
}  // namespace kr::test
