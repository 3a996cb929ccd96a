// The PostgreSQL programs' command lines: the drill URL and the password
// kept out of argv.
#include "db/backup/pg_tools.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/open/connect_postgres.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kr::db::backup {
namespace {

TEST(BackupPgTools, ToolsComeFromTheRunningServersFolderFirst) {
  test::TempDir dir;
  test::ScopedEnv none("KR_POSTGRES_DIR", std::nullopt);
  std::ofstream(dir / "pg_dump") << "#!/bin/sh\n";
  // Before the start has recorded the server's folder: elsewhere or nowhere.
  EXPECT_NE(postgres_tool_path("pg_dump"), dir / "pg_dump");
  record_postgres_programs(dir.path());
  record_postgres_programs("/elsewhere");  // the first folder recorded stays
  EXPECT_EQ(postgres_programs_folder(), dir.path());
  EXPECT_EQ(postgres_tool_path("pg_dump"), dir / "pg_dump");
  // A tool missing there is looked for as before.
  EXPECT_NE(postgres_tool_path("pg_restore"), dir / "pg_restore");
}

TEST(BackupPgTools, DrillUrlReplacesOnlyTheDatabaseName) {
  struct Case {
    std::string url, want;
  };
  const Case cases[] = {
      {"postgres://u@h:5432/shop", "postgres://u@h:5432/kr_d"},
      {"postgres://u@h/", "postgres://u@h/kr_d"},
      {"postgresql://u@h/shop?sslmode=require", "postgresql://u@h/kr_d?sslmode=require"},
      {"postgres://h?x=/y", "L'URL PostgreSQL doit contenir le nom de la base"},
      {"postgres://h", "L'URL PostgreSQL doit contenir le nom de la base"},
      {"host=h dbname=shop", "URL PostgreSQL invalide"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = drill_url_of(c.url, "kr_d");
    } catch (const Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want) << c.url;
  }
}

// The programs trust what this process's own connections trust: a member's
// URL asks only for TLS, which alone checks no certificate; they are given
// the server's name to check against the trusted roots. A plain local URL
// goes as it is.
TEST(BackupPgTools, ToolsOverTlsCheckTheServerAsTheProcessDoes) {
  set_shop_certificate(std::nullopt);
  const std::string member =
      "postgresql://kr@kr-shop:5432/kr_shop?hostaddr=192.168.1.20&sslmode=require&connect_timeout=10";
  for (const std::string& target : {backup_tool_target(member), backup_tool_target(drill_url_of(member, "kr_d"))}) {
    EXPECT_NE(target.find("sslmode=verify-full"), std::string::npos) << target;
    EXPECT_NE(target.find("sslrootcert="), std::string::npos) << target;
    EXPECT_NE(target.find("host='kr-shop'"), std::string::npos) << target;
    EXPECT_EQ(target.find("sslmode='require'"), std::string::npos) << target;
  }
  EXPECT_NE(backup_tool_target(drill_url_of(member, "kr_d")).find("dbname='kr_d'"), std::string::npos);
  EXPECT_EQ(backup_tool_target("postgresql://postgres@127.0.0.1:5432/pos"), "postgresql://postgres@127.0.0.1:5432/pos");
}

TEST(BackupPgTools, PasswordLeavesTheUrl) {
  auto s = split_password("postgres://kr:s%40cret@db.local:5432/shop?sslmode=require");
  EXPECT_EQ(s.url, "postgres://kr@db.local:5432/shop?sslmode=require");
  EXPECT_EQ(s.password, "s@cret");
  EXPECT_EQ(split_password("postgres://kr@h/shop").password, std::nullopt);
  EXPECT_EQ(split_password("postgres://h/shop").url, "postgres://h/shop");
  // Written as a parameter or a keyword, it left the tools' command line
  // as it came, readable by every account of the machine.
  struct Case {
    std::string text, url, password;
  };
  const Case cases[] = {
      {"postgresql://kr@10.0.0.5/kr?password=S%33cret&sslmode=require", "postgresql://kr@10.0.0.5/kr?sslmode=require",
       "S3cret"},
      {"postgresql://kr@10.0.0.5/kr?sslmode=require&password=S3cret", "postgresql://kr@10.0.0.5/kr?sslmode=require",
       "S3cret"},
      {"postgresql://kr:first@10.0.0.5/kr?password=second", "postgresql://kr@10.0.0.5/kr", "first"},
      {"host=10.0.0.5 dbname=kr user=kr password=S3cret sslmode=require",
       "user='kr' dbname='kr' host='10.0.0.5' sslmode='require'", "S3cret"},  // libpq's order
  };
  for (const auto& c : cases) {
    const auto s = split_password(c.text);
    EXPECT_EQ(s.url, c.url) << c.text;
    EXPECT_EQ(s.password, c.password) << c.text;
  }
  EXPECT_EQ(split_password("host=h dbname=shop").url, "host=h dbname=shop");
}

TEST(BackupPgTools, ToolRunsWithThePasswordInItsEnvironmentOnly) {
  test::TempDir dir;
  const auto script = dir / "tool.sh";
  std::ofstream(script) << "#!/bin/sh\necho \"$PGPASSWORD|$*\" > \"" << (dir / "seen").string() << "\"\n"
                        << "[ \"$1\" = fail ] && { echo '  it broke  ' >&2; exit 3; }\n"
                        << "[ \"$1\" = quiet ] && exit 4\n[ \"$1\" = killed ] && kill -9 $$\nexit 0\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  run_backup_tool(script.string(), {"a", "b"}, {{"PGPASSWORD", "pw"}});
  std::ifstream seen(dir / "seen");
  std::string line;
  std::getline(seen, line);
  EXPECT_EQ(line, "pw|a b");
  try {
    run_backup_tool(script.string(), {"fail"});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "it broke");
  }
  // Ending without a word, or killed (out of memory), still fails in words:
  // an empty text read as no error, and the run as the last good backup.
  for (const auto& [arg, text] : {std::pair{"quiet", " ended with code 4"}, std::pair{"killed", " ended by signal 9"}}) {
    try {
      run_backup_tool(script.string(), {arg});
      ADD_FAILURE() << arg;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), script.string() + text);
    }
  }
  try {
    run_backup_tool((dir / "missing").string(), {});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with((dir / "missing").string() + " introuvable: ")) << e.what();
  }
  test::ScopedEnv empty("KR_PG_DUMP", "");
  EXPECT_EQ(backup_tool_path("KR_PG_DUMP", "pg_dump"), "");
}

}  // namespace
}  // namespace kr::db::backup
