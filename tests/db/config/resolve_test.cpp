// Which database the process opens: environment, saved file, or the default.
#include <gtest/gtest.h>

#include <fstream>

#include "db/config/config_file.h"
#include "db/config/resolve.h"
#include "db/error.h"
#include "db/secrets/fake_sealer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

class Resolve : public ::testing::Test {
 protected:
  fs::path sqlite() const { return dir_ / "pos.sqlite"; }
  fs::path config() const { return dir_ / "database-config.json"; }
  void put(const std::string& bytes) const { std::ofstream(config(), std::ios::binary) << bytes; }
  std::string bytes() const {
    std::ifstream in(config(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  test::TempDir dir_;
  secrets::FakeSealer sealer_;
};

TEST_F(Resolve, EnvironmentWinsOverTheFileWhichWinsOverTheDefault) {
  struct Case {
    const char* name;
    std::optional<std::string> database_url, postgres_url;
    bool saved_file;
    DatabaseTarget target;
    DatabaseConfigSource source;
  };
  const Case cases[] = {
      {"nothing", nullopt, nullopt, false, SqliteTarget{sqlite()}, DatabaseConfigSource::DefaultSqlite},
      {"saved file", nullopt, nullopt, true, PostgresTarget{"postgres://saved/db"}, DatabaseConfigSource::SavedFile},
      {"DATABASE_URL", "postgres://env/db", "postgres://other/db", true, PostgresTarget{"postgres://env/db"},
       DatabaseConfigSource::Environment},
      {"blank DATABASE_URL falls through", " \t", "postgres://pg/db", true, PostgresTarget{"postgres://pg/db"},
       DatabaseConfigSource::Environment},
      {"empty variables fall through", "", "", true, PostgresTarget{"postgres://saved/db"}, DatabaseConfigSource::SavedFile},
      {"value kept exactly as set", " postgres://env/db", nullopt, false, PostgresTarget{" postgres://env/db"},
       DatabaseConfigSource::Environment},
      {"not UTF-8 falls through", "postgres://\xFF/db", nullopt, false, SqliteTarget{sqlite()},
       DatabaseConfigSource::DefaultSqlite},
  };
  for (const Case& c : cases) {
    test::ScopedEnv a("DATABASE_URL", c.database_url), b("POSTGRES_URL", c.postgres_url);
    fs::remove(config());
    if (c.saved_file) write_database_config(config(), {"postgres", "postgres://saved/db"}, sealer_);
    const ResolvedDbConfig r = resolve_database_config(sqlite(), sealer_);
    EXPECT_EQ(r.config_path, config()) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.source, c.source) << c.name;
  }
}

TEST_F(Resolve, TheEnvironmentMeansTheFileIsNotRead) {
  const std::string plain = R"({"driver": "postgres", "postgresUrl": "postgres://plain/db"})";
  put(plain);
  {
    test::ScopedEnv a("DATABASE_URL", "postgres://env/db"), b("POSTGRES_URL", nullopt);
    EXPECT_EQ(resolve_database_config(sqlite(), sealer_).source, DatabaseConfigSource::Environment);
    EXPECT_EQ(bytes(), plain) << "not migrated on a start that did not read it";
    put("not json");
    EXPECT_EQ(resolve_database_config(sqlite(), sealer_).source, DatabaseConfigSource::Environment);
  }
  test::ScopedEnv a("DATABASE_URL", nullopt), b("POSTGRES_URL", nullopt);
  try {
    resolve_database_config(sqlite(), sealer_);
    ADD_FAILURE() << "a broken file must end resolution";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "syntax error while parsing value - invalid literal at line 1 column 2");
  }
  put(plain);
  const ResolvedDbConfig r = resolve_database_config(sqlite(), sealer_);
  EXPECT_EQ(r.target, DatabaseTarget(PostgresTarget{"postgres://plain/db"}));
  EXPECT_EQ(r.source, DatabaseConfigSource::SavedFile);
  EXPECT_NE(bytes(), plain) << "migrated to the sealed form";

  write_database_config(config(), {"sqlite", ""}, sealer_);
  EXPECT_EQ(resolve_database_config(sqlite(), sealer_).target, DatabaseTarget(SqliteTarget{sqlite()}));
}

}  // namespace
}  // namespace kr::db
