// The host's own PostgreSQL server: finding its programs, the names and
// paths written into its configuration, the configuration files themselves,
// and a real cluster made, started, used by the shop's role and stopped.
#include "app/shop/local_postgres.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "db/error.h"
#include "tests/app/shop/shop_cluster.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, perms);
}

// A bin folder with the three programs; `initdb_dir` makes "initdb" a folder.
fs::path fake_bin(const fs::path& root, bool complete = true, bool initdb_dir = false) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  if (initdb_dir) fs::create_directories(bin / "initdb");
  else write_file(bin / "initdb", "#!/bin/sh\n", fs::perms::owner_all);
  write_file(bin / "pg_ctl", "#!/bin/sh\n", fs::perms::owner_all);
  if (complete) write_file(bin / "postgres", "#!/bin/sh\n", fs::perms::owner_all);
  return bin;
}

TEST(LocalPostgres, ProgramsAreLookedForInOrder) {
  TempDir dir;
  const fs::path program = dir / "program";
  const fs::path beside = fake_bin(program / "postgres");
  {
    // An incomplete KR_POSTGRES_DIR gives way to the program's own copy.
    fake_bin(dir / "incomplete", false);
    ScopedEnv env("KR_POSTGRES_DIR", (dir / "incomplete").string());
    EXPECT_EQ(shop::find_postgres_programs(program, false), beside);
  }
  {
    fake_bin(dir / "folder-initdb", true, true);
    ScopedEnv env("KR_POSTGRES_DIR", (dir / "folder-initdb").string());
    EXPECT_EQ(shop::find_postgres_programs(program, false), beside);
    EXPECT_EQ(shop::find_postgres_programs(std::nullopt, false), std::nullopt);
  }
  {
    const fs::path chosen = fake_bin(dir / "chosen");
    ScopedEnv env("KR_POSTGRES_DIR", (dir / "chosen").string());
    EXPECT_EQ(shop::find_postgres_programs(program, false), chosen);
  }
  ScopedEnv env("KR_POSTGRES_DIR", std::nullopt);
  EXPECT_EQ(shop::find_postgres_programs(dir / "nowhere", false), std::nullopt);
  // The system's programs count only when asked for.
  const auto system = shop::find_postgres_programs(dir / "nowhere", true);
  if (system) EXPECT_EQ(system->parent_path().parent_path(), fs::path("/usr/lib/postgresql")) << *system;
  const auto layout = shop::local_postgres_layout(program, dir / "a" / ".." / "shop-db", 5555);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->programs, beside);
  EXPECT_EQ(layout->data, dir / "shop-db");
  EXPECT_EQ(layout->port, 5555);
  EXPECT_EQ(shop::local_postgres_log(*layout), dir / "shop-db.log");
}

TEST(LocalPostgres, DatabaseNamesAndConfigurationPaths) {
  struct Case {
    std::string name;
    bool ok;
  };
  for (const Case& c : {Case{"kr_shop_trial", true}, {"kr_shop", true}, {"a", true}, {std::string(40, 'a'), true},
                        {"Kr_shop", false}, {"1shop", false}, {"kr-shop", false}, {"", false},
                        {std::string(41, 'a'), false}, {"kr shop", false}, {"kr;drop", false}}) {
    const std::string e = error_of([&] { shop::check_database_name(c.name); });
    EXPECT_EQ(e.empty(), c.ok) << c.name;
    if (!c.ok) EXPECT_EQ(e, "Not a database name of KR's own: " + c.name);
  }
  EXPECT_EQ(shop::config_path_text("C:\\Kavrelo\\l'été\\cert.pem"), "C:/Kavrelo/l''été/cert.pem");
  EXPECT_EQ(shop::config_path_text("/home/a/cert.pem"), "/home/a/cert.pem");
}

TEST(LocalPostgres, ConfigurationIsRewrittenAndIncludedOnce) {
  TempDir dir;
  const shop::LocalPostgres s{dir / "bin", dir / "shop-db", 54329};
  write_file(s.data / "postgresql.conf", "shared_buffers = 16MB\n");
  const shop::CertificatePair pair{dir / "it's" / "cert.pem", dir / "key.pem"};
  shop::write_postgres_config(s, pair);
  EXPECT_EQ(read_file(s.data / "kr.conf"),
            "# Written by Kavrelo. Changes made here are replaced.\n"
            "port = 54329\n"
            "listen_addresses = '*'\n"
            "ssl = on\n"
            "ssl_cert_file = '" + (dir / "it''s" / "cert.pem").string() + "'\n"
            "ssl_key_file = '" + (dir / "key.pem").string() + "'\n"
            "unix_socket_directories = ''\n");
  EXPECT_EQ(read_file(s.data / "pg_hba.conf"),
            "# Written by Kavrelo. Changes made here are replaced.\n"
            "host    all all 127.0.0.1/32 scram-sha-256\n"
            "host    all all ::1/128      scram-sha-256\n"
            "hostssl kr_shop kr samenet      scram-sha-256\n"
            "hostssl kr_shop kr 100.64.0.0/10 scram-sha-256\n"
            "hostssl kr_shop kr fd7a:115c:a1e0::/48 scram-sha-256\n");

  shop::write_postgres_config(s, std::nullopt);
  const std::string main_conf = read_file(s.data / "postgresql.conf");
  EXPECT_EQ(main_conf, "shared_buffers = 16MB\n\n# Kavrelo's own settings, read last.\ninclude_if_exists = 'kr.conf'\n");
  const std::string kr = read_file(s.data / "kr.conf");
  EXPECT_NE(kr.find("listen_addresses = 'localhost'\nssl = off\n"), std::string::npos) << kr;
  EXPECT_EQ(kr.find("ssl_cert_file"), std::string::npos);
  EXPECT_EQ(read_file(s.data / "pg_hba.conf").find("hostssl"), std::string::npos);
  EXPECT_EQ(fs::status(s.data / "kr.conf").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Without postgresql.conf there is nothing to include into.
  EXPECT_FALSE(error_of([&] { shop::write_postgres_config({dir / "bin", dir / "none", 1}, std::nullopt); }).empty());
}

TEST(LocalPostgres, InitdbLeavesAnExistingClusterAndReportsARefusal) {
  TempDir dir;
  open_to_server(dir.path());
  ::chmod(dir.path().c_str(), 0755);  // the fake programs must be runnable by the server's account
  const fs::path bin = dir / "bin";
  write_file(bin / "initdb", "#!/bin/sh\necho 'initdb: error: directory is not empty' >&2\nexit 1\n",
             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                 fs::perms::others_exec);
  fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);

  const shop::LocalPostgres existing{bin, dir / "old" / "shop-db", 1};
  write_file(existing.data / "PG_VERSION", "15\n");
  EXPECT_EQ(error_of([&] { shop::local_postgres_initdb(existing, "pw"); }), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "old"), fs::directory_iterator()), 1);

  const shop::LocalPostgres fresh{bin, dir / "new" / "shop-db", 1};
  EXPECT_EQ(error_of([&] { shop::local_postgres_initdb(fresh, "pw"); }),
            "PostgreSQL could not be prepared: initdb: error: directory is not empty");
  for (const auto& e : fs::directory_iterator(dir / "new")) EXPECT_NE(e.path().extension(), ".pw") << e.path();

  const shop::LocalPostgres missing{dir / "nothing", dir / "other" / "shop-db", 1};
  EXPECT_TRUE(error_of([&] { shop::local_postgres_initdb(missing, "pw"); }).starts_with("PostgreSQL could not be prepared: "));
  EXPECT_FALSE(shop::local_postgres_running(missing));
}

TEST(LocalPostgres, StartAsksTheControlProgramFirstAndTrustsWhatItSees) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);  // the fake programs run as the server's account, and note their calls here
  const fs::path bin = dir / "bin";
  // pg_ctl notes each call; "status" answers "running" once the marker
  // exists; "start" fails but leaves the server running (the marker).
  write_file(bin / "pg_ctl",
             "#!/bin/sh\n"
             "d=$(dirname \"$0\")/..\n"
             "echo \"$3\" >> \"$d/calls\"\n"
             "case \"$3\" in\n"
             "  status) [ -e \"$d/running\" ] && exit 0; exit 3 ;;\n"
             "  start) touch \"$d/running\"; exit 1 ;;\n"
             "  stop) rm -f \"$d/running\"; exit 0 ;;\n"
             "esac\n",
             fs::perms::all);
  fs::permissions(bin, fs::perms::all);
  const shop::LocalPostgres s{bin, dir / "data" / "shop-db", 1};
  write_file(s.data / "PG_VERSION", "15\n", fs::perms::all);
  fs::permissions(s.data, fs::perms::all);
  fs::permissions(s.data.parent_path(), fs::perms::all);

  EXPECT_FALSE(shop::local_postgres_running(s));
  EXPECT_NO_THROW(shop::run_local_postgres(s));  // start failed, but the server runs
  EXPECT_TRUE(shop::local_postgres_running(s));
  EXPECT_EQ(read_file(dir / "calls"), "status\nstatus\nstart\nstatus\nstatus\n");
  EXPECT_NO_THROW(shop::run_local_postgres(s));  // running: pg_ctl is not asked to start
  EXPECT_EQ(read_file(dir / "calls"), "status\nstatus\nstart\nstatus\nstatus\nstatus\n");
  shop::local_postgres_stop(s);
  EXPECT_FALSE(shop::local_postgres_running(s));
  // Without PG_VERSION nothing is running, whatever pg_ctl would say.
  fs::remove(s.data / "PG_VERSION");
  std::ofstream(dir / "running") << "";
  EXPECT_FALSE(shop::local_postgres_running(s));
}

// A real server of its own for each case below (each case runs alone).
class LocalServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!shop_server_available()) return;
    dir_ = new TempDir;
    open_to_server(dir_->path());
    server_ = new shop::LocalPostgres(*shop::local_postgres_layout(std::nullopt, dir_->path() / "shop-db",
                                                                   free_loopback_port()));
    shop::local_postgres_initdb(*server_, "admin-pw");
    shop::write_postgres_config(*server_, std::nullopt);
    shop::run_local_postgres(*server_);
    shop::create_shop_role(*server_, "admin-pw", "kr-pw");
  }
  static void TearDownTestSuite() {
    if (server_) stop_quietly(*server_);
    delete server_;
    delete dir_;
    server_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override { KR_REQUIRE_SHOP_SERVER(); }
  static inline TempDir* dir_ = nullptr;
  static inline shop::LocalPostgres* server_ = nullptr;
};

TEST_F(LocalServer, StartsOnceAndTheShopRoleMakesItsDatabases) {
  const auto& s = *server_;
  EXPECT_TRUE(shop::local_postgres_running(s));
  EXPECT_NO_THROW(shop::run_local_postgres(s));  // already running: nothing to do
  EXPECT_TRUE(fs::is_regular_file(shop::local_postgres_log(s)));

  shop::local_postgres_ensure_database(s, "kr-pw", "kr_test_one");
  shop::local_postgres_ensure_database(s, "kr-pw", "kr_test_one");
  auto c = shop::local_postgres_connect(s, "kr", "kr-pw", "kr_test_one");
  EXPECT_EQ(c->one("SELECT current_user::text || ' ' || pg_catalog.pg_get_userbyid(datdba)::text FROM pg_database "
                   "WHERE datname = current_database()",
                   {}, [](const db::Row& r) { return r.text(0); }),
            "kr kr");
  // The shop's role turns triggers off for a data move and nothing more.
  EXPECT_NO_THROW(c->batch("BEGIN; SET LOCAL session_replication_role = replica; COMMIT"));
  const std::string refused = error_of([&] { c->batch("COPY (SELECT 1) TO PROGRAM 'true'"); });
  EXPECT_NE(refused.find("must be superuser or have privileges of the pg_execute_server_program role"),
            std::string::npos)
      << refused;
  EXPECT_NE(error_of([&] { c->batch("CREATE ROLE other LOGIN"); }).find("permission denied"), std::string::npos);
  c.reset();

  EXPECT_EQ(error_of([&] { shop::local_postgres_drop_database(s, "kr-pw", "kr_shop"); }),
            "The shop's database is not dropped");
  EXPECT_EQ(error_of([&] { shop::local_postgres_ensure_database(s, "kr-pw", "Bad-Name"); }),
            "Not a database name of KR's own: Bad-Name");
  auto open_session = shop::local_postgres_connect(s, "kr", "kr-pw", "kr_test_one");
  shop::local_postgres_drop_database(s, "kr-pw", "kr_test_one");  // ends the session still open
  EXPECT_NO_THROW(shop::local_postgres_drop_database(s, "kr-pw", "kr_test_one"));

  EXPECT_TRUE(error_of([&] { shop::local_postgres_admin_connect(s, "wrong"); })
                  .starts_with("KR could not reach its own PostgreSQL: "));
  // The superuser's password was a file of the run only.
  for (const auto& e : fs::directory_iterator(dir_->path())) EXPECT_NE(e.path().extension(), ".pw") << e.path();
}

TEST_F(LocalServer, StopsAndStopsAgain) {
  const auto& s = *server_;
  shop::local_postgres_stop(s);
  EXPECT_FALSE(shop::local_postgres_running(s));
  EXPECT_NO_THROW(shop::local_postgres_stop(s));
  shop::run_local_postgres(s);
  EXPECT_TRUE(shop::local_postgres_running(s));
  shop::local_postgres_stop(s);
  EXPECT_FALSE(shop::local_postgres_running(s));
}

}  // namespace
}  // namespace kr::test
