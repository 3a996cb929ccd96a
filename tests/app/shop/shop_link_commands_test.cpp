// The settings' shop-link commands without a server of their own: the
// status's roles and blocks, leaving, restarting, and every refusal that
// must come before anything is written or anyone is contacted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/shop/join_address.h"
#include "app/shop/join_envelope.h"
#include "app/shop/link_file.h"
#include "app/shop/link_state.h"
#include "app/shop/shop_certificate.h"
#include "app/shop/shop_join.h"
#include "app/shop/shop_link_commands.h"
#include "app/shop/shop_pairing.h"
#include "db/error.h"
#include "tests/app/server/lan_fixture.h"
#include "tests/app/shop/shop_cluster.h"
#include "tests/app/support/command_fixture.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

// Drives the shop-link commands through the fixture's call() and compares their exact reply texts,
// then calls the join-address and envelope functions directly. Two sources of truth run through
// the tests: the link recorded in memory, which stands for the running role, and shop-link.json in
// the test folder, which stands for the role after a restart. The recorded link, the pairing and
// its clock belong to the process, not to a fixture, so a test that opens a pairing or replaces
// the clock has to undo that itself. The fetch tests start a real LAN server on loopback, with
// this one process playing both host and joiner.
app::ShopLink link_of(const std::string& role, const std::string& host = "") {
  return app::ShopLink{role, host, 54329, "Ab3dEf6hJj9kLm2nPp5qRs8tUv2wXy4z", "0a0b",
                       "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"};
}

class ShopLinkCommands : public CommandTest {
 protected:
  // The base SetUp comes first, since login needs what it prepares. The program folder points
  // below the test folder and does not exist yet, so no PostgreSQL programs are found there until
  // a test creates them.
  void SetUp() override {
    CommandTest::SetUp();
    manager_ = login("6829");
    installation_->program_folder = dir_ / "program";
    app_.manage(installation_);
  }
  // The token is added to the caller's arguments, which is why args is taken by value: the cases'
  // own objects stay unchanged and can be printed on failure.
  CommandReply as_manager(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    args["authToken"] = manager_;
    return call(name, args);
  }
  // Whatever the test did, no file of a link or a server appeared.
  void expect_nothing_written() {
    for (const char* name : {"shop-link.json", "shop-db", "shop-db-cert.pem", "shop-db-key.pem", "shop-db.log"}) {
      EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
  }
  std::string manager_;
  // Shared with the app, so a field changed here after SetUp is seen by the next command without
  // managing it again.
  std::shared_ptr<shop::ShopInstallation> installation_ = std::make_shared<shop::ShopInstallation>();
  // Keeps a PostgreSQL folder named in the environment of the machine running the tests from
  // turning a "no programs" case into a working one.
  ScopedEnv no_programs_{"KR_POSTGRES_DIR", std::nullopt};
};

TEST_F(ShopLinkCommands, StatusFollowsTheLinkInUseAndTheFile) {
  installation_->system_programs = false;
  auto status = as_manager("shop_link_status");
  ASSERT_TRUE(status.ok) << status.body;
  // The raw text is checked because status.json() may not keep the order of the reply's keys; the
  // ordered parse further down compares the whole order.
  EXPECT_EQ(status.body.substr(0, 8), "{\"role\":");
  auto j = status.json();
  EXPECT_EQ(j["role"], "alone");
  EXPECT_EQ(j["nextRole"], "alone");
  EXPECT_EQ(j["restartNeeded"], false);
  EXPECT_EQ(j["canHost"], false);
  EXPECT_TRUE(j["blocked"].is_null());
  EXPECT_TRUE(j["address"].is_string());
  EXPECT_EQ(j["databasePort"], 54329);
  EXPECT_TRUE(j["pairing"].is_null());
  const std::vector<std::string> keys{"role", "restartNeeded", "nextRole", "canHost", "blocked",
                                      "address", "lanPort", "databasePort", "pairing"};
  std::vector<std::string> seen;
  const auto ordered = nlohmann::ordered_json::parse(status.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) seen.push_back(it.key());
  EXPECT_EQ(seen, keys);

  // The system's programs may host.
  installation_->system_programs = true;
  // Depends on the machine: where PostgreSQL is not installed there is nothing to find, and the
  // check is skipped instead of failing.
  if (shop::find_postgres_programs(std::nullopt, true)) EXPECT_EQ(as_manager("shop_link_status").json()["canHost"], true);

  // Only the file changes here, so the role in use stays "alone" while the next role becomes
  // "host", and the difference between the two asks for a restart.
  shop::shop_link_file_write(dir_.path(), link_of("host"));
  j = as_manager("shop_link_status").json();
  EXPECT_EQ(j["role"], "alone");
  EXPECT_EQ(j["nextRole"], "host");
  EXPECT_EQ(j["restartNeeded"], true);

  // Recording the link stands for having started with it. The file is then rewritten with another
  // host text to show that this difference alone does not ask for a restart.
  shop::record_shop_link(link_of("host"));
  auto rewritten = link_of("host", "10.0.0.9");
  shop::shop_link_file_write(dir_.path(), rewritten);
  j = as_manager("shop_link_status").json();
  EXPECT_EQ(j["role"], "host");
  EXPECT_EQ(j["restartNeeded"], false);  // same role, other host text
  EXPECT_TRUE(j["blocked"].is_null());

  // A pairing is shown until its time is up, then cleared by the status.
  const auto t0 = std::chrono::steady_clock::now();
  auto at = t0;
  // The lambda holds the local `at` by reference, so the real clock must be put back before this
  // test returns; otherwise the next pairing call would read a dead variable.
  shop::set_shop_pairing_clock([&at] { return at; });
  const auto opened = as_manager("shop_pairing_open", {{"storeName", "A"}}).json();
  j = as_manager("shop_link_status").json();
  EXPECT_EQ(j["pairing"]["code"], opened["code"]);
  EXPECT_EQ(j["pairing"]["expiresAt"], opened["expiresAt"]);
  // Exactly 600 seconds after opening counts as over: the end of the ten minutes is not part of
  // them.
  at += std::chrono::seconds(600);
  EXPECT_TRUE(as_manager("shop_link_status").json()["pairing"].is_null());
  EXPECT_FALSE(shop::shop_join_ticket_current());
  shop::set_shop_pairing_clock([] { return std::chrono::steady_clock::now(); });

  // The opposite of the first step: without a file the next start is "alone", while the link in
  // memory keeps this run a host.
  shop::shop_link_file_remove(dir_.path());
  j = as_manager("shop_link_status").json();
  EXPECT_EQ(j["role"], "host");
  EXPECT_EQ(j["nextRole"], "alone");
  EXPECT_EQ(j["restartNeeded"], true);

  // A link file that does not open is the status's answer.
  std::ofstream(dir_ / "shop-link.json") << "{\"version\": 2}";
  EXPECT_EQ(as_manager("shop_link_status").body, "shop-link.json: missing field `role`");
  // The unreadable file is still in place, so getting the role or session refusal instead of the
  // missing-field text shows that the caller is checked before the file is read.
  EXPECT_EQ(call("shop_link_status", {{"authToken", login("9473")}}).body, "shop:not-manager");
  EXPECT_EQ(call("shop_link_status", {{"authToken", "expired"}}).body, "Session expirée ou invalide");
}

TEST_F(ShopLinkCommands, AMemberAfterLeavingStillShowsItsHost) {
  shop::record_shop_link(link_of("member", "192.168.1.20"));
  shop::shop_link_file_write(dir_.path(), link_of("member", "192.168.1.20"));
  // Refused for the role alone, as the link could be left: the manager's call below succeeds on
  // the same file.
  EXPECT_EQ(call("shop_leave", {{"authToken", login("9473")}}).body, "shop:not-manager");
  EXPECT_TRUE(fs::exists(dir_ / "shop-link.json"));
  const auto left = as_manager("shop_leave");
  ASSERT_TRUE(left.ok) << left.body;
  EXPECT_EQ(left.body, "null");
  EXPECT_FALSE(fs::exists(dir_ / "shop-link.json"));
  // Leaving removes the file but not the link in memory, so until a restart the status still gives
  // the member role and the host's address, not this PC's own.
  auto j = as_manager("shop_link_status").json();
  EXPECT_EQ(j["role"], "member");
  EXPECT_EQ(j["nextRole"], "alone");
  EXPECT_EQ(j["restartNeeded"], true);
  EXPECT_EQ(j["address"], "192.168.1.20");
  EXPECT_EQ(as_manager("shop_leave").body, "null");  // nothing left to leave

  // The link in memory is still the member's, so this refusal shows that shop_leave goes by the
  // role in the file. A refused leave must also keep that file.
  shop::shop_link_file_write(dir_.path(), link_of("host"));
  EXPECT_EQ(as_manager("shop_leave").body, "shop:host-cannot-leave");
  EXPECT_TRUE(fs::exists(dir_ / "shop-link.json"));
}

TEST_F(ShopLinkCommands, RestartIsAManagersAndStartsAgain) {
  int restarts = 0;
  // A counter replaces the real restart, so the test process goes on and the number of calls can
  // be checked: none for the refused caller, one for the manager.
  installation_->restart = [&restarts] { ++restarts; };
  EXPECT_EQ(call("shop_restart", {{"authToken", login("9473")}}).body, "shop:not-manager");
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(as_manager("shop_restart").ok);
  EXPECT_EQ(restarts, 1);
}

TEST_F(ShopLinkCommands, HostingRefusalsWriteNothing) {
  // With system programs off, no folder from the environment and no program folder on disk, all
  // three places to look are empty.
  installation_->system_programs = false;
  EXPECT_EQ(as_manager("shop_host").body, "shop:no-programs");
  expect_nothing_written();

  // A server that cannot be prepared leaves nothing of the run, and an
  // earlier attempt's folder is set aside first.
  fs::create_directories(dir_ / "shop-db");
  // From here the programs are found, under postgres/bin of the program folder, so hosting gets
  // past "shop:no-programs" and reaches initdb.
  const fs::path bin = dir_ / "program" / "postgres" / "bin";
  fs::create_directories(bin);
  for (const char* tool : {"initdb", "pg_ctl", "postgres"}) {
    std::ofstream(bin / tool) << (std::string(tool) == "initdb"
                                      ? "#!/bin/sh\necho 'initdb: error: cannot be prepared here' >&2\nexit 1\n"
                                      : "#!/bin/sh\nexit 3\n");
    ::chmod((bin / tool).c_str(), 0755);
  }
  // Opens each folder from bin upwards to other users, since a program can only be run by a user
  // who may pass through all its parent folders. The loop ends because bin lies below the test
  // folder, which gets the same mode on the next line.
  for (fs::path p = bin; p != dir_.path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
  ::chmod(dir_.path().c_str(), 0755);
  const auto failed = as_manager("shop_host");
  EXPECT_EQ(failed.body, "shop:server-failed: PostgreSQL could not be prepared: initdb: error: cannot be prepared here");
  // This also covers the shop-db folder made by hand above: it must be gone under that name, and
  // the search below finds it renamed with the "shop-db.abandoned-" prefix.
  expect_nothing_written();
  bool aside = false;
  for (const auto& e : fs::directory_iterator(dir_.path()))
    aside = aside || e.path().filename().string().starts_with("shop-db.abandoned-");
  EXPECT_TRUE(aside);

  // A database chosen by hand is never replaced by a link: from the
  // environment, from the configuration file (even naming the same local
  // file), or a PostgreSQL database of the file. Only the handle's
  // configuration matters here; its connection stays the local file's.
  struct Case {
    // `shown` is what the handle's configuration claims, and `blocked` is the status's expected
    // value, where null means no reason is given.
    db::DatabaseConfigSource source;
    db::DatabaseTarget shown;
    nlohmann::json blocked;
  };
  const db::DatabaseTarget local = db::SqliteTarget{dir_ / "pos.sqlite"};
  const db::DatabaseTarget pg = db::PostgresTarget{"postgresql://kr@db.local/kr?sslmode=require"};
  // The second case is the subtle one: a saved file naming the local database refuses both
  // commands, yet the status reports no block. The other two give "environment" and "postgres".
  for (const Case& c : {Case{db::DatabaseConfigSource::Environment, local, "environment"},
                        Case{db::DatabaseConfigSource::SavedFile, local, nullptr},
                        Case{db::DatabaseConfigSource::SavedFile, pg, "postgres"}}) {
    app_.manage(std::make_shared<db::DbState>(db::ResolvedDbConfig{dir_ / "database-config.json", c.shown, c.source},
                                              db::open_database(local)));
    // The scripts from above are still in place, so a check made too late would show as
    // "shop:server-failed" here, or as a shop-db folder at the end.
    EXPECT_EQ(as_manager("shop_host").body, "shop:set-up-by-hand");
    EXPECT_EQ(as_manager("shop_join", {{"address", "10.0.0.1"}, {"code", "ABCDEFGHJKMNPQRS"}}).body,
              "shop:set-up-by-hand");
    EXPECT_EQ(as_manager("shop_link_status").json()["blocked"], c.blocked);
  }
  expect_nothing_written();
}

TEST_F(ShopLinkCommands, JoinRefusalsComeBeforeAnyConnection) {
  // Sealed with the full 16-symbol code, so this envelope is good and each case that uses it
  // unchanged must fail for its code or its address.
  const auto envelope = shop::seal_join_envelope(shop::JoinTicket{"A", 54329, "pw", "00", "cert"}, "ABCDEFGHJKMNPQRS");
  const nlohmann::json env = nlohmann::json::parse(shop::write_join_envelope(envelope));
  auto bad_version = env;
  bad_version["version"] = 2;
  // Three hex digits cannot form whole bytes, so the salt is unreadable although each character is
  // a hex digit.
  auto odd_hex = env;
  odd_hex["salt"] = "abc";
  struct Case {
    nlohmann::json args;
    std::string answer;
  };
  // Each answer is a prefix, because the argument error goes on with details after the command's
  // name. The order of checks shows in the first case: its code "x" is bad too, but the envelope's
  // wrong type is reported first. Hyphens do not count as symbols, so ABCD-EFGH-JKMN-PQR has
  // 4+4+4+3 = 15. A bad address is refused even when the envelope is supplied and nothing would
  // have to be fetched.
  const std::vector<Case> cases{
      {{{"address", "10.0.0.1"}, {"code", "x"}, {"envelope", {1, "ab", "cd"}}},
       "invalid args `envelope` for command `shop_join`: "},
      {{{"address", "10.0.0.1"}, {"code", "ABCDEFGHJKMNPQRS"}, {"envelope", bad_version}}, "shop:bad-envelope"},
      {{{"address", "10.0.0.1"}, {"code", "ABCDEFGHJKMNPQRS"}, {"envelope", odd_hex}}, "shop:bad-envelope"},
      // 15 symbols: refused before the envelope is opened or fetched.
      {{{"address", "10.0.0.1"}, {"code", "ABCDEFGHJKMNPQR"}, {"envelope", env}}, "shop:bad-code"},
      {{{"address", "10.0.0.1"}, {"code", "ABCD-EFGH-JKMN-PQR"}}, "shop:bad-code"},
      {{{"address", "kr@10.0.0.1"}, {"code", "ABCDEFGHJKMNPQRS"}, {"envelope", env}}, "shop:bad-address"},
      {{{"address", "[::1]"}, {"code", "ABCDEFGHJKMNPQRS"}, {"envelope", env}}, "shop:bad-address"},
      {{{"address", "caisse_2"}, {"code", "ABCDEFGHJKMNPQRS"}}, "shop:bad-address"},
      {{{"address", ":8080"}, {"code", "ABCDEFGHJKMNPQRS"}}, "shop:bad-address"},
  };
  for (const auto& c : cases) {
    const auto r = as_manager("shop_join", c.args);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_TRUE(r.body.starts_with(c.answer)) << c.args.dump() << " -> " << r.body;
  }
  // The code is bad as well, so this answer shows the role being checked before the arguments'
  // content.
  EXPECT_EQ(call("shop_join", {{"authToken", login("9473")}, {"address", "10.0.0.1"}, {"code", "x"}}).body,
            "shop:not-manager");
  // All arguments are good now; the link file alone causes the refusal. It is removed afterwards
  // because expect_nothing_written also looks for shop-link.json.
  shop::shop_link_file_write(dir_.path(), link_of("member", "10.0.0.1"));
  EXPECT_EQ(as_manager("shop_join", {{"address", "10.0.0.1"}, {"code", "ABCDEFGHJKMNPQRS"}, {"envelope", env}}).body,
            "shop:already-linked");
  shop::shop_link_file_remove(dir_.path());
  expect_nothing_written();
}

TEST(JoinEnvelopeAddress, ReadAsTheSettingsPageReadsIt) {
  struct Case {
    std::string typed;
    std::string host;
    int port;
  };
  // The second address goes through every step: blanks trimmed, scheme dropped whatever its case,
  // host put in lower case, port 8081 kept, path and query cut. An https scheme does not change
  // the default port, which stays 8080 and not 443.
  for (const Case& c : {Case{"192.168.1.10", "192.168.1.10", 8080}, {" HTTP://Caisse-1.local:8081/x?y ", "caisse-1.local", 8081},
                        {"https://host/", "host", 8080}, {"host:65535", "host", 65535}}) {
    const auto a = shop::join_envelope_address(c.typed);
    EXPECT_EQ(a.host, c.host) << c.typed;
    EXPECT_EQ(a.port, c.port) << c.typed;
  }
  // Ports must lie in 1 to 65535 and be digits only, so 0, 65536, an empty port and "80x" fail. A
  // user part, a bracketed IPv6 address and an underscore in the host fail as well.
  for (const char* bad : {"", "host:0", "host:65536", "host:", "a@b", "[::1]:8080", "caisse_2", "host:80x"}) {
    try {
      shop::join_envelope_address(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "shop:bad-address") << bad;
    }
  }
}

class ShopJoinFetch : public LanServerTest {};

TEST_F(ShopJoinFetch, TheEnvelopeComesFromTheHostsLanServer) {
  start();
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  // Gives the error's text, or an empty string when the fetch succeeds, so an unexpected success
  // fails the comparison instead of passing unseen.
  auto refusal = [&](const std::string& at) {
    try {
      shop::fetch_join_envelope(at);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(refusal(address), "shop:no-pairing");
  // Reaching "shop:no-pairing" means the code was accepted, since a bad one is refused before any
  // fetch: lower case and blanks are allowed, and 16 symbols remain.
  EXPECT_EQ(call("shop_join", {{"authToken", manager_token()}, {"address", address}, {"code", "abcd efgh jkmn pqrs"}}).body,
            "shop:no-pairing");
  // A port without a listener must be told apart from a host that answers but has no pairing. Only
  // the prefix is compared, as the rest describes the connection failure.
  const std::string silent = refusal("127.0.0.1:" + std::to_string(free_loopback_port()));
  EXPECT_TRUE(silent.starts_with("shop:host-silent: ")) << silent;

  shop::shop_pairing_open_for(link_of("host"), "Épicerie");
  // The scheme and the path typed are ignored: the envelope still comes from the host's own route.
  // It is compared in written form with the ticket held in this same process.
  const auto fetched = shop::fetch_join_envelope("http://" + address + "/anything");
  EXPECT_EQ(shop::write_join_envelope(fetched), shop::write_join_envelope(*shop::shop_join_ticket_current()));
  // The pairing would otherwise outlive this test, as stopping the server does not end it.
  shop::shop_pairing_clear();
}

// A host whose LAN server speaks TLS only (its certificate and key given
// to it) is joined too: the envelope opens only with the code, so it is
// taken over TLS without trusting the server's certificate.
TEST_F(ShopJoinFetch, AHostWhoseLanServerSpeaksTlsServesItsEnvelopeToo) {
  const auto pair = shop::make_shop_certificate();
  // Has to be set before start(), so that the server comes up with its certificate.
  tune_options_ = [&](app::server::LanServerOptions& o) { o.tls = app::server::TlsMaterial{pair.certificate_pem, pair.key_pem}; };
  start();
  const std::string address = "127.0.0.1:" + std::to_string(port_);
  shop::shop_pairing_open_for(link_of("host"), "Épicerie");
  for (const std::string& typed : {address, "https://" + address, "http://" + address + "/x"}) {
    try {
      EXPECT_EQ(shop::write_join_envelope(shop::fetch_join_envelope(typed)),
                shop::write_join_envelope(*shop::shop_join_ticket_current()))
          << typed;
    } catch (const Error& e) {
      ADD_FAILURE() << typed << ": " << e.what();
    }
  }
  shop::shop_pairing_clear();
  // With the pairing closed, the refusal must still arrive over TLS as "shop:no-pairing", and not
  // as a silent host.
  try {
    shop::fetch_join_envelope(address);
    ADD_FAILURE() << "served after the pairing closed";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "shop:no-pairing");
  }
}

}  // namespace
}  // namespace kr::test
