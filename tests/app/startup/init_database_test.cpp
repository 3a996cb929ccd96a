// The start's database opening: environment, shop link with its dialogs and
// retry loop, new installation, and the local file.
#include "app/startup/init_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "app/shop/shop_urls.h"
#include "app/startup/exit.h"
#include "db/frame/sqlite_connection.h"
#include "db/open/schema_level.h"
#include "db/open/sqlite_file_check.h"
#include "tests/support/temp_dir.h"

namespace kr::app {
namespace {

// Runs init_database with scripted dialogs and shop services, then checks the messages shown, the
// calls made, the files left and the exit code. Answers and start outcomes are queues taken from
// the front, so their order is the order of the attempts. Services that act add a line to calls
// and the fixture's opening function adds one to opened, which lets a test compare the whole path
// in order. SQLite files are real and live in a temporary folder; no Postgres server is contacted.
// The program's exit arrives as an ExitProcess exception, which exit_code_of turns into a number.
struct ScriptedDialogs : StartupDialogs {
  std::vector<std::string> shown;
  std::deque<bool> answers;
  void error(const std::string& t, const std::string& m) override { shown.push_back("error|" + m); }
  void info(const std::string& t, const std::string& m) override { shown.push_back("info|" + m); }
  bool ask(const std::string& t, const std::string& m, const std::string& c, const std::string& x) override {
    shown.push_back("ask|" + m + "|" + c + "|" + x);
    bool a = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return a;
  }
};

// A shop whose start fails a scripted number of times.
struct ScriptedShop : ShopServices {
  // Empty means that this PC is tied to no shop.
  std::optional<ShopLink> link;
  // When set, reading the link throws this text. A test can also set it as a trap, to show that
  // the link is not read at all.
  std::optional<std::string> read_error;
  std::deque<std::optional<HostedStartError>> starts;  // nullopt = success
  // Handed out once, then cleared: a later lookup finds nothing, so one address cannot come back
  // at every retry.
  std::optional<std::string> lookup;
  std::optional<std::string> abandon_error;
  std::string tailscale = "running";
  bool programs = false;
  std::vector<std::string> calls;
  std::filesystem::path sqlite_for_success;

  std::optional<std::filesystem::path> find_postgres_programs(const std::optional<std::filesystem::path>&) override {
    return std::nullopt;
  }
  std::optional<ShopLink> shop_link_file_read(const std::filesystem::path&) override {
    if (read_error) throw Error(*read_error);
    return link;
  }
  // The call is recorded before its outcome is taken, so failed attempts appear in calls too. With
  // starts = {refused, nullopt} the first call throws and the second succeeds; once the queue is
  // empty every start succeeds.
  HostedConnection shop_db_start_hosted(const ShopLink& l, const std::optional<std::filesystem::path>&,
                                        const std::filesystem::path&) override {
    calls.push_back("start:" + l.host);
    auto next = starts.empty() ? std::optional<HostedStartError>() : starts.front();
    if (!starts.empty()) starts.pop_front();
    if (next) throw *next;
    // The connection is a SQLite file but the address beside it is the one built from the link, so
    // a test can check the Postgres address without a server.
    return {db::SqliteConnection::open(sqlite_for_success), shop::shop_database_url(l)};
  }
  void shop_db_abandon(const ShopLink&, const std::optional<std::filesystem::path>&, const std::filesystem::path&) override {
    calls.push_back("abandon");
    if (abandon_error) throw Error(*abandon_error);
  }
  std::optional<std::string> shop_host_lookup(const ShopLink&) override {
    calls.push_back("lookup");
    auto out = lookup;
    lookup.reset();
    return out;
  }
  void shop_link_file_write(const std::filesystem::path&, const ShopLink& l) override { calls.push_back("write:" + l.host); }
  void wait_tailscale_ready(int s) override { calls.push_back("wait:" + std::to_string(s)); }
  std::string tailscale_state() override { return tailscale; }
  void open_tailscale_app() override { calls.push_back("open-tailscale"); }
  bool local_postgres_layout(const std::optional<std::filesystem::path>&, const std::filesystem::path&, int) override {
    return programs;
  }
  ShopLink shop_host_setup(const std::optional<std::filesystem::path>&, const std::filesystem::path&, int port,
                           const std::filesystem::path&, const std::filesystem::path&, const std::string& secret) override {
    calls.push_back("host-setup:" + std::to_string(port) + ":" + secret);
    return ShopLink{"host", "127.0.0.1", static_cast<std::uint16_t>(port), "pw"};
  }
  void apply_startup_setting_at_launch(const std::filesystem::path&) override { calls.push_back("startup-setting"); }
};

class InitDatabase : public ::testing::Test {
 protected:
  test::TempDir dir;
  ScriptedDialogs dialogs;
  ScriptedShop shop;
  std::vector<std::string> opened;
  // The opening function notes each target before it acts, so opened also lists attempts that
  // fail. Postgres targets are always refused, SQLite ones are really opened. The "abcd" of the
  // next function is the secret that later reaches shop_host_setup.
  InitDatabaseDeps deps{shop, dialogs,
                        [this](const db::DatabaseTarget& t) -> std::unique_ptr<db::Connection> {
                          if (auto* pg = std::get_if<db::PostgresTarget>(&t)) {
                            opened.push_back(pg->url);
                            throw Error("error connecting to server: refused");
                          }
                          opened.push_back(std::get<db::SqliteTarget>(t).path.string());
                          return db::SqliteConnection::open(std::get<db::SqliteTarget>(t).path);
                        },
                        [](db::DbState&) { return std::string("abcd"); }, std::nullopt};

  std::filesystem::path db_path() { return dir / "pos.sqlite"; }
  db::ResolvedDbConfig local_config() {
    return {dir / "database-config.json", db::SqliteTarget{db_path()}, db::DatabaseConfigSource::DefaultSqlite};
  }
  // Returns the code of the ExitProcess thrown, or -1 when the call returned normally, a value no
  // test here expects. Other exceptions pass through and fail the test.
  int exit_code_of(auto&& fn) {
    try {
      fn();
    } catch (const ExitProcess& e) {
      return e.code;
    }
    return -1;
  }
  // A file apart from pos.sqlite, so that a successful shop start does not create or touch this
  // PC's own database.
  void SetUp() override { shop.sqlite_for_success = dir / "shop.sqlite"; }
};

// No link and no Postgres programs: the start has neither a shop to join nor the means to host
// one, which leaves the local file.
TEST_F(InitDatabase, FreshFolderWithoutProgramsOpensTheLocalFileQuietly) {
  auto db = init_database(deps, db_path(), local_config());
  EXPECT_EQ(db->dialect(), db::Dialect::Sqlite);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_TRUE(std::filesystem::exists(db_path()));
}

TEST_F(InitDatabase, EnvironmentFailureIsFatalAndReadsNoLink) {
  // A trap: had the link been read, the start would have shown this text and exited with 1, as in
  // the next test, instead of 101 without a dialog.
  shop.read_error = "must not be read";
  db::ResolvedDbConfig env{dir / "database-config.json", db::PostgresTarget{"postgresql://x@127.0.0.1:1/db"},
                           db::DatabaseConfigSource::Environment};
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), env); }), 101);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(InitDatabase, UnreadableLinkShowsTheErrorAndExitsWithOne) {
  shop.read_error = "shop-link.json: expected value at line 1 column 1";
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 1);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0],
            "error|Le lien de ce PC avec la boutique est illisible.\n\nshop-link.json: expected value at line 1 column 1"
            "\n\nKavrelo va se fermer. Rien n'a été modifié.");
}

TEST_F(InitDatabase, HostNotAnsweringCloseExitsZero) {
  shop.link = ShopLink{"host", "127.0.0.1", 54329, "pw"};
  // The false marks an ordinary failure, answered by the retry question. With true, as in the
  // failed move further down, the start calls shop_db_abandon instead.
  shop.starts = {HostedStartError{"timeout", false}};
  dialogs.answers = {false};
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 0);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0],
            "ask|La base de la boutique n'a pas démarré sur ce PC.\n\nDétail : timeout|Réessayer|Fermer");
}

TEST_F(InitDatabase, MemberRetriesThenOpensTheShopDatabase) {
  shop.link = ShopLink{"member", "192.168.1.20", 5432, "pw"};
  // The first start is refused and the lookup has no answer, so the question appears; yes leads to
  // the second start, which succeeds.
  shop.starts = {HostedStartError{"refused", false}, std::nullopt};
  dialogs.answers = {true};
  auto db = init_database(deps, db_path(), local_config());
  EXPECT_EQ(db->config().source, db::DatabaseConfigSource::SavedFile);
  // The link's address goes into hostaddr, which is where libpq connects; the name kr-shop stays
  // the same whatever the address and is not looked up.
  EXPECT_EQ(std::get<db::PostgresTarget>(db->config().target).url,
            "postgresql://kr:pw@kr-shop:5432/kr_shop?hostaddr=192.168.1.20&sslmode=require&connect_timeout=10");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_NE(dialogs.shown[0].find("La boutique ne répond pas."), std::string::npos);
}

// A shop database a newer program opened answers with its refusal: the
// dialog says it as it is, looks for no other address, and offers to try
// again (once this PC is updated) or to close.
TEST_F(InitDatabase, AShopOfANewerProgramSaysSoAndOffersRetryOrClose) {
  const std::string newer(db::kNewerSchemaText);
  shop.link = ShopLink{"member", "192.168.1.20", 5432, "pw"};
  shop.starts = {HostedStartError{newer, false}, HostedStartError{newer, false}};
  // An address is ready on purpose: the calls below hold no "lookup", so it was never asked for.
  // The first answer leads to a second start, the second closes with 0.
  shop.lookup = "192.168.1.33";
  dialogs.answers = {true, false};
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 0);
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"start:192.168.1.20", "start:192.168.1.20"}));
  EXPECT_EQ(dialogs.shown, std::vector<std::string>(2, "ask|" + newer + "|Réessayer|Fermer"));
}

// The same refusal from this PC's own file stops the start with the text in
// a window, as every other opening failure stops it.
TEST_F(InitDatabase, ALocalFileOfANewerProgramStopsTheStartWithItsText) {
  deps.open_database = [](const db::DatabaseTarget&) -> std::unique_ptr<db::Connection> {
    throw Error(std::string(db::kNewerSchemaText));
  };
  // The same code as a failed opening from the environment, but here the text is also shown in a
  // window.
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 101);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{"error|" + std::string(db::kNewerSchemaText)});
}

TEST_F(InitDatabase, MovedHostIsFoundAgainWithoutADialog) {
  shop.link = ShopLink{"member", "192.168.1.20", 5432, "pw"};
  shop.starts = {HostedStartError{"refused", false}, std::nullopt};
  shop.lookup = "192.168.1.33";
  init_database(deps, db_path(), local_config());
  EXPECT_TRUE(dialogs.shown.empty());
  // The write comes last, after the start at the new address has succeeded. One outcome is used by
  // the old address and one by the new.
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"start:192.168.1.20", "lookup", "start:192.168.1.33", "write:192.168.1.33"}));
}

// An answer found on the network is written into the link only once the
// start there succeeded; one that does not answer is forgotten.
TEST_F(InitDatabase, LookedUpAddressIsKeptOnlyAfterItAnswered) {
  shop.link = ShopLink{"member", "192.168.1.20", 5432, "pw"};
  // The first refusal is for .20, the second for the looked-up .66; after the user's yes, the
  // success goes to .20 again. No write appears in calls, so the link keeps its address.
  shop.starts = {HostedStartError{"refused", false}, HostedStartError{"refused", false}, std::nullopt};
  shop.lookup = "192.168.1.66";
  dialogs.answers = {true};
  auto db = init_database(deps, db_path(), local_config());
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"start:192.168.1.20", "lookup", "start:192.168.1.66",
                                                  "start:192.168.1.20"}));
  EXPECT_EQ(std::get<db::PostgresTarget>(db->config().target).url,
            "postgresql://kr:pw@kr-shop:5432/kr_shop?hostaddr=192.168.1.20&sslmode=require&connect_timeout=10");
  ASSERT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(InitDatabase, TailscaleMemberWaitsOpensTailscaleAndWaitsAgain) {
  shop.link = ShopLink{"member", "100.101.102.103", 5432, "pw"};
  // This state selects the Tailscale question instead of the general one. Answering yes opens the
  // app, waits 15 seconds and starts again; the wait of 30 came before the first start.
  shop.tailscale = "stopped";
  shop.starts = {HostedStartError{"refused", false}, std::nullopt};
  dialogs.answers = {true};
  init_database(deps, db_path(), local_config());
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"wait:30", "start:100.101.102.103", "lookup", "open-tailscale", "wait:15",
                                                  "start:100.101.102.103"}));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].rfind("ask|Tailscale n'est pas connecté sur ce PC", 0), 0u);
}

TEST_F(InitDatabase, FailedMoveIsUndoneAndTheLocalFileOpens) {
  shop.link = ShopLink{"host", "127.0.0.1", 54329, "pw"};
  // The true marks a failed move of this PC's data into the shop database. The start then gives
  // the hosted shop up, tells the user and goes on with the local file, without a question.
  shop.starts = {HostedStartError{"copy failed", true}};
  auto db = init_database(deps, db_path(), local_config());
  EXPECT_EQ(db->dialect(), db::Dialect::Sqlite);
  EXPECT_EQ(shop.calls.back(), "abandon");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0], "info|La boutique n'a pas pu être déplacée dans sa base partagée.\n\ncopy failed\n\nRien "
                              "n'est perdu : Kavrelo rouvre la boutique telle qu'elle était sur ce PC.");
}

// Giving the hosted shop up can fail too (its folder cannot be set aside,
// the link cannot be removed): the program then closes, and the one message
// says so rather than that the shop reopens.
TEST_F(InitDatabase, AFailedMoveThatCannotBeUndoneSaysThatKavreloCloses) {
  shop.link = ShopLink{"host", "127.0.0.1", 54329, "pw"};
  shop.starts = {HostedStartError{"copy failed", true}};
  shop.abandon_error = "shop-db: Permission denied";
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 1);
  // The local file was not opened: while the hosted shop could not be given up, the start stops
  // rather than go on with a second copy.
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0], "error|La boutique n'a pas pu être déplacée dans sa base partagée.\n\ncopy failed\n\n"
                              "Kavrelo n'a pas pu revenir à la boutique de ce PC : shop-db: Permission denied\n\n"
                              "Kavrelo va se fermer. Les données de ce PC n'ont pas été modifiées.");
}

TEST_F(InitDatabase, NewInstallationWithProgramsBecomesHost) {
  // With the programs there, no link and an empty folder, the start sets up a shop on this PC,
  // then starts it as it would a saved one. The startup setting is applied only after that start.
  shop.programs = true;
  auto db = init_database(deps, db_path(), local_config());
  EXPECT_EQ(shop.calls, (std::vector<std::string>{"host-setup:54329:abcd", "start:127.0.0.1", "startup-setting"}));
  EXPECT_EQ(std::get<db::PostgresTarget>(db->config().target).url, "postgresql://kr:pw@127.0.0.1:54329/kr_shop");
}

TEST_F(InitDatabase, ExistingLocalDataNeverTriesToHost) {
  shop.programs = true;
  // Data in the folder is enough to rule out hosting, even with the programs present and no
  // pos.sqlite yet.
  std::ofstream(dir / "sales.json") << "[]";
  init_database(deps, db_path(), local_config());
  EXPECT_TRUE(shop.calls.empty());
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An empty file, or one that is no database, is what a crash or a bad copy
// leaves: SQLite would open it as a new shop. It is moved aside with its WAL,
// never opened, and the user is told where it went.
TEST_F(InitDatabase, EmptyOrForeignFileIsKeptAsideAndNeverOpenedAsANewShop) {
  // None of the three begins with the header of a SQLite file. The last is two whole pages of 4096
  // bytes, so its size alone would look right.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"text", std::string(5000, 'x')},
      {"zeroed header", std::string(8192, '\0')},
  };
  for (const auto& [what, bytes] : cases) {
    // Each case starts from an empty folder, or files kept from the case before would be counted
    // again below.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    std::ofstream(db_path(), std::ios::binary) << bytes;
    std::ofstream(dir / "pos.sqlite-wal", std::ios::binary) << "frames of the last sales";
    dialogs.shown.clear();
    opened.clear();

    EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 1) << what;
    EXPECT_TRUE(opened.empty()) << what;
    EXPECT_FALSE(std::filesystem::exists(db_path())) << what;
    EXPECT_FALSE(std::filesystem::exists(dir / "pos.sqlite-wal")) << what;
    std::vector<std::filesystem::path> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("pos.sqlite.kept-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 2u) << what;
    // A name sorts before the same name with "-wal" added, so kept[0] is the database and kept[1]
    // its WAL.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(file_bytes(kept[0]), bytes) << what;
    EXPECT_EQ(file_bytes(kept[1]), "frames of the last sales") << what;
    // SQLite looks for a WAL under the database's own name plus "-wal". The pair must keep
    // matching names, or the last sales could not be recovered from it.
    EXPECT_EQ(kept[1].string(), kept[0].string() + "-wal") << what;
    ASSERT_EQ(dialogs.shown.size(), 1u) << what;
    EXPECT_NE(dialogs.shown[0].find("vide ou illisible"), std::string::npos) << dialogs.shown[0];
    EXPECT_NE(dialogs.shown[0].find(db_path().string()), std::string::npos) << dialogs.shown[0];
    EXPECT_NE(dialogs.shown[0].find(kept[0].string()), std::string::npos) << dialogs.shown[0];
  }
}

// A sound database that this account may not open (another owner after a
// copy, its rights changed) is no foreign file: moved aside, the next start
// would open an empty shop in its place. It stays where it is, untouched,
// and the start stops saying why. Root opens every file, so the start runs
// in a child process under another account when the test runs as root.
TEST_F(InitDatabase, DatabaseThisAccountMayNotOpenStaysInPlace) {
  {
    // The block closes the connection before the bytes are read: the last close brings the WAL
    // into the file, so the copy taken below is complete.
    auto c = db::SqliteConnection::open(db_path());
    c->batch("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT); INSERT INTO t (s) VALUES ('a sale')");
  }
  const std::string before = file_bytes(db_path());
  const bool as_root = geteuid() == 0;
  constexpr uid_t kOther = 65534;
  if (as_root) {
    // The other account owns the folder but not the file. It could therefore rename the database
    // although it cannot read it, so a file found in place shows that the start chose to leave it.
    ASSERT_EQ(::chown(dir.path().c_str(), kOther, kOther), 0);
    std::filesystem::permissions(db_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  } else {
    std::filesystem::permissions(db_path(), std::filesystem::perms::none);
  }
  // What the child adds to opened and dialogs stays in its own memory, so it sends its result back
  // through a pipe.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Code 90 makes the parent's status check fail.
    if (as_root && (setgid(kOther) != 0 || setuid(kOther) != 0)) _exit(90);
    // The line reads exit code, number of openings, first dialog; "1|0|error|..." is an exit with
    // 1, nothing opened and an error shown.
    std::string line = std::to_string(exit_code_of([&] { init_database(deps, db_path(), local_config()); }));
    line += "|" + std::to_string(opened.size()) + "|" + (dialogs.shown.empty() ? "" : dialogs.shown[0]);
    (void)!write(report[1], line.data(), line.size());
    // Ends the child without running destructors or the remaining tests, so the temporary folder
    // is left for the parent to check.
    _exit(0);
  }
  // While the parent holds a writing end the pipe never reaches its end, and the read loop below
  // would wait forever.
  close(report[1]);
  std::string line;
  char buf[4096];
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe
  // while the parent waits for it.
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::error_code gone;
  // Without root the file has no rights left at this point, and the comparison of its bytes needs
  // to read it.
  std::filesystem::permissions(db_path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, gone);

  EXPECT_TRUE(line.starts_with("1|0|error|La base de données de la boutique ne peut pas être ouverte :\n" +
                               db_path().string() + "\n\nKavrelo ne l'a pas modifiée."))
      << line;
  EXPECT_NE(line.find("Détail : Permission denied"), std::string::npos) << line;
  EXPECT_EQ(file_bytes(db_path()), before);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with("pos.sqlite.kept-")) << e.path();
}

// A database with a damaged page opens and even takes sales; every read of
// that page fails later. A start that follows no clean stop checks it and
// does not sell with it; the file stays where it is, untouched, for a repair
// or a backup.
TEST_F(InitDatabase, DamagedFileStopsTheStartAndStaysInPlace) {
  {
    // Without a WAL the rows go straight into the main file, which is the one damaged below.
    auto c = db::SqliteConnection::open(db_path(), /*wal=*/false);
    c->batch("CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT)");
    db::Transaction tx(*c);
    // 2000 rows of 100 characters are some 200,000 bytes, about fifty pages of 4096, so the page
    // overwritten below exists.
    for (int i = 0; i < 2000; ++i) c->execute("INSERT INTO t (s) VALUES (?1)", {std::string(100, 'a' + i % 26)});
    tx.commit();
  }
  init_database(deps, db_path(), local_config());  // sound: opens without a word
  EXPECT_TRUE(dialogs.shown.empty());

  {
    std::fstream f(db_path(), std::ios::in | std::ios::out | std::ios::binary);
    // With pages of 4096 bytes this is the start of the fifth page. The header in the first page
    // stays whole, so the file still passes for a SQLite database and only a full check finds the
    // damage.
    f.seekp(4096 * 4);
    const std::string zeros(4096, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  // After a clean stop the start does not read the file through; the note is
  // used up, so the start after that one checks again.
  db::note_clean_stop(db_path());
  opened.clear();
  init_database(deps, db_path(), local_config());
  // The damaged file is opened here, which shows that the check was skipped and not that it
  // passed.
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_FALSE(db::take_clean_stop(db_path()));

  // Taken after the start above, which opened the file and may have changed it; the comparison is
  // only about the start that refuses it.
  const std::string before = file_bytes(db_path());
  opened.clear();
  // No note is left, so this start checks the file, finds the zeroed page and stops before the
  // opening function is called.
  EXPECT_EQ(exit_code_of([&] { init_database(deps, db_path(), local_config()); }), 1);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(file_bytes(db_path()), before);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(dialogs.shown[0].starts_with("error|La base de données de la boutique est endommagée")) << dialogs.shown[0];
  EXPECT_NE(dialogs.shown[0].find(db_path().string()), std::string::npos) << dialogs.shown[0];
}

TEST(TailscaleAddress, Block) {
  EXPECT_TRUE(is_tailscale_address("100.64.0.1"));
  EXPECT_TRUE(is_tailscale_address("100.127.255.255"));
  EXPECT_FALSE(is_tailscale_address("100.128.0.1"));
  EXPECT_FALSE(is_tailscale_address("192.168.1.1"));
  EXPECT_FALSE(is_tailscale_address("host.example"));
}

}  // namespace
}  // namespace kr::app
