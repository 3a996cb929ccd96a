// "database-config.json": the exact bytes written, reading both forms, the
// rewrite of the plain form, and every failure leaving the file as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "db/config/config_file.h"
#include "db/error.h"
#include "db/secrets/fake_sealer.h"
#include "db/secrets/machine_key_sealer.h"
#include "db/secrets/protected_secret.h"
#include "tests/support/temp_dir.h"

namespace kr::db {
namespace {

namespace fs = std::filesystem;

std::string error_of(auto&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no error>";
}

constexpr const char* kUrl = "postgres://pos:s3cret@db-server:5432/pos";

class ConfigFile : public ::testing::Test {
 protected:
  fs::path path() const { return dir_ / "data" / "database-config.json"; }
  void put(const std::string& bytes) {
    fs::create_directories(path().parent_path());
    std::ofstream(path(), std::ios::binary) << bytes;
  }
  std::string bytes() const {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string sealed_url(const std::string& url) const { return protect_database_secret(url, sealer_); }
  std::optional<ManagedDatabaseConfig> read() const { return read_database_config_file(path(), sealer_); }
  std::string read_error() const {
    return error_of([&] { read(); });
  }

  test::TempDir dir_;
  secrets::MachineKeySealer sealer_{dir_ / "machine-key"};
};

TEST_F(ConfigFile, WritesTheSealedFormByteForByte) {
  EXPECT_EQ(write_database_config(path(), {" PostgreS ", "  " + std::string(kUrl) + "\t"}, sealer_),
            (ManagedDatabaseConfig{"postgres", kUrl}));
  const std::string text = bytes();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m,
                               std::regex("\\{\n  \"version\": 1,\n  \"driver\": \"postgres\",\n"
                                          "  \"protectedPostgresUrl\": \"(dpapi-machine:(?:[0-9a-f]{2})+)\"\n\\}")))
      << text;
  EXPECT_EQ(unprotect_database_secret(m[1].str(), sealer_), kUrl);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("db-server"), std::string::npos);

  EXPECT_EQ(write_database_config(path(), {"SQLITE", "ignored://url"}, sealer_), (ManagedDatabaseConfig{"sqlite", ""}));
  EXPECT_EQ(bytes(), "{\n  \"version\": 1,\n  \"driver\": \"sqlite\",\n  \"protectedPostgresUrl\": \"\"\n}");
  EXPECT_EQ(std::distance(fs::directory_iterator(path().parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST_F(ConfigFile, RoundTripsAndReportsAnAbsentFileAsNothing) {
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_FALSE(fs::exists(path()));
  write_database_config(path(), {"postgres", kUrl}, sealer_);
  EXPECT_EQ(read(), (ManagedDatabaseConfig{"postgres", kUrl}));
  write_database_config(path(), {"sqlite", ""}, sealer_);
  EXPECT_EQ(read(), (ManagedDatabaseConfig{"sqlite", ""}));
}

TEST_F(ConfigFile, PlainFormIsReadThenRewrittenSealed) {
  put(R"({"driver": "  PostgreS ", "postgresUrl": "  )" + std::string(kUrl) + R"(  ", "note": [1, {"a": null}]})");
  EXPECT_EQ(read(), (ManagedDatabaseConfig{"postgres", kUrl}));
  const std::string rewritten = bytes();
  EXPECT_TRUE(rewritten.starts_with("{\n  \"version\": 1,\n  \"driver\": \"postgres\",\n  \"protectedPostgresUrl\": \"dpapi-machine:"))
      << rewritten;
  EXPECT_EQ(rewritten.find("s3cret"), std::string::npos);
  EXPECT_EQ(read(), (ManagedDatabaseConfig{"postgres", kUrl}));
  EXPECT_EQ(bytes(), rewritten) << "a sealed file is not rewritten";
}

// Files that read successfully, and whether reading rewrote them.
TEST_F(ConfigFile, ReadsEachFormAsStored) {
  struct Case {
    const char* name;
    std::string file;
    ManagedDatabaseConfig expected;
    bool rewritten;
  };
  const std::string sealed_sqlite = "{\n  \"version\": 1,\n  \"driver\": \"sqlite\",\n  \"protectedPostgresUrl\": \"\"\n}";
  const Case cases[] = {
      {"sealed sqlite without the sealed key", R"({"version": 1, "driver": "sqlite"})", {"sqlite", ""}, false},
      {"sealed sqlite, other keys ignored", R"({"version": 1, "driver": " SQLite ", "extra": {"version": 2}})", {"sqlite", ""}, false},
      {"sealed postgres", R"({"version": 1, "driver": "postgres", "protectedPostgresUrl": ")" + sealed_url(kUrl) + "\"}",
       {"postgres", kUrl}, false},
      {"no version: read as plain", R"({"driver": "sqlite"})", {"sqlite", ""}, true},
      {"version above 255: read as plain", R"({"version": 300, "driver": "sqlite"})", {"sqlite", ""}, true},
      {"plain sqlite drops its URL", R"({"driver": "sqlite", "postgresUrl": "postgres://x"})", {"sqlite", ""}, true},
  };
  for (const Case& c : cases) {
    put(c.file);
    EXPECT_EQ(read(), c.expected) << c.name;
    if (c.rewritten) {
      EXPECT_EQ(bytes(), sealed_sqlite) << c.name;
    } else {
      EXPECT_EQ(bytes(), c.file) << c.name;
    }
  }
}

// Files that fail to read; none of them is touched.
TEST_F(ConfigFile, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"empty", "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF{\"driver\": \"sqlite\"}",
       "syntax error while parsing value - unexpected byte-order mark at line 1 column 1"},
      {"not JSON", "driver=postgres", "syntax error while parsing value - invalid literal at line 1 column 1"},
      {"wrong top-level type", "[\"postgres\"]", "invalid type: sequence, expected struct ManagedDatabaseConfig at line 1 column 1"},
      {"a bare string", "\"postgres://pos:s3cret@h\"", "invalid type: string, expected struct ManagedDatabaseConfig at line 1 column 25"},
      {"driver missing", "{\n  \"postgresUrl\": \"\"\n}", "missing field `driver` at line 3 column 1"},
      {"driver twice", "{\"driver\": \"sqlite\",\n \"driver\": \"postgres\"}", "duplicate field `driver` at line 2 column 9"},
      {"URL of the wrong type", R"({"driver": "postgres", "postgresUrl": 5})", "invalid type: integer `5`, expected a string at line 1 column 39"},
      {"URL null", R"({"driver": "postgres", "postgresUrl": null})", "invalid type: null, expected a string at line 1 column 42"},
      {"unterminated string", R"({"driver": "postgres", "postgresUrl": "postgres://pos:s3cret@h})",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 63"},
      {"trailing text", R"({"driver": "sqlite"} x)", "syntax error while parsing value - invalid literal at line 1 column 22"},
      {"not UTF-8", "{\"driver\": \"sqlite\xff\"}", "stream did not contain valid UTF-8"},
      {"sealed version 2", R"({"version": 2, "driver": "sqlite", "protectedPostgresUrl": ""})",
       "Unsupported protected database configuration version"},
      {"version 300 postgres", R"({"version": 300, "driver": "postgres", "protectedPostgresUrl": ")" + sealed_url(kUrl) + "\"}",
       "Postgres connection URL is required."},
      {"no version postgres", R"({"driver": "postgres", "protectedPostgresUrl": ")" + sealed_url(kUrl) + "\"}",
       "Postgres connection URL is required."},
      {"sealed driver with a capital", R"({"version": 1, "driver": "Postgres", "protectedPostgresUrl": ")" + sealed_url(kUrl) + "\"}",
       "Postgres connection URL is required."},
      {"sealed mysql", R"({"version": 1, "driver": "mysql", "protectedPostgresUrl": ""})", "Unsupported database driver."},
      {"plain mysql", R"({"driver": "mysql", "postgresUrl": "mysql://x"})", "Unsupported database driver."},
      {"plain postgres, blank URL", R"({"driver": "postgres", "postgresUrl": " \t "})", "Postgres connection URL is required."},
      {"sealed value empty", R"({"version": 1, "driver": "postgres", "protectedPostgresUrl": ""})",
       "Unsupported protected-secret format"},
      {"sealed value odd", R"({"version": 1, "driver": "postgres", "protectedPostgresUrl": "dpapi-machine:abc"})",
       "Protected secret has invalid hex length"},
      {"sealed value not hex", R"({"version": 1, "driver": "postgres", "protectedPostgresUrl": "dpapi-machine:zz"})",
       "invalid digit found in string"},
  };
  for (const Case& c : cases) {
    put(c.file);
    EXPECT_EQ(read_error(), c.error) << c.name;
    EXPECT_EQ(bytes(), c.file) << c.name;
  }
}

TEST_F(ConfigFile, AFileSealedOnAnotherMachineDoesNotOpen) {
  secrets::MachineKeySealer other(dir_ / "other-machine-key");
  write_database_config(path(), {"postgres", kUrl}, other);
  const std::string before = bytes();
  const std::string err = read_error();
  EXPECT_EQ(err, "This machine could not unlock the database credential: this machine has no key for sealed data (" +
                     (dir_ / "machine-key" / "machine.key").string() + " is missing)");
  sealer_.seal("");  // this machine now has a key of its own
  EXPECT_EQ(read_error(),
            "This machine could not unlock the database credential: the sealed data does not open with this machine's key");
  EXPECT_EQ(bytes(), before);
}

TEST_F(ConfigFile, AFailedWriteKeepsThePreviousFile) {
  write_database_config(path(), {"postgres", kUrl}, sealer_);
  const std::string before = bytes();

  EXPECT_EQ(error_of([&] { write_database_config(path(), {"mysql", ""}, sealer_); }), "Unsupported database driver.");
  EXPECT_EQ(error_of([&] { write_database_config(path(), {"postgres", "  "}, sealer_); }),
            "Postgres connection URL is required.");
  secrets::FakeSealer refusing;
  refusing.refuse_seal("the key folder is read-only");
  EXPECT_EQ(error_of([&] { write_database_config(path(), {"postgres", "postgres://other"}, refusing); }),
            "Windows could not protect the database credential: the key folder is read-only");
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(path().parent_path()), fs::directory_iterator()), 1);

  // A plain file that needs rewriting but cannot be sealed stays plain.
  const std::string plain = R"({"driver": "postgres", "postgresUrl": "postgres://x"})";
  put(plain);
  EXPECT_EQ(error_of([&] { read_database_config_file(path(), refusing); }),
            "Windows could not protect the database credential: the key folder is read-only");
  EXPECT_EQ(bytes(), plain);
}

TEST_F(ConfigFile, ReportsTheFileSystemsTexts) {
  fs::create_directories(path());  // a folder where the file should be
  EXPECT_EQ(read_error(), "Is a directory");
  std::ofstream(dir_ / "blocker") << "a file";
  EXPECT_EQ(error_of([&] { write_database_config(dir_ / "blocker" / "database-config.json", {"sqlite", ""}, sealer_); }),
            "Not a directory");
  EXPECT_EQ(read_database_config_file(dir_ / "blocker" / "database-config.json", sealer_), std::nullopt)
      << "a path whose metadata cannot be read counts as absent";
}

TEST(DatabaseConfigPath, ReplacesTheFileNameOfTheSqlitePath) {
  EXPECT_EQ(database_config_path("/data/kavrelo/pos.sqlite"), fs::path("/data/kavrelo/database-config.json"));
  EXPECT_EQ(database_config_path("pos.sqlite"), fs::path("database-config.json"));
}

}  // namespace
}  // namespace kr::db
