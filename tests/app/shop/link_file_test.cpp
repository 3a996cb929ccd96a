// The link file: its exact written form, what a read accepts and refuses and
// in which order, the machine binding of its secrets, and removal.
#include "app/shop/link_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "db/error.h"
#include "db/secrets/machine_key_sealer.h"
#include "db/secrets/protected_secret.h"
#include "tests/support/temp_dir.h"

namespace kr::test {
namespace {

const char* kCert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

app::ShopLink member_link() {
  app::ShopLink l;
  l.role = "member";
  l.host = "192.168.1.20";
  l.port = 54329;
  l.password = "p\"w\\d-0123456789abcdefghijklmnop";
  l.auth_secret = "00ff10ab";
  l.certificate = kCert;
  return l;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_error(const std::filesystem::path& folder, const secrets::SecretSealer& sealer) {
  try {
    shop::shop_link_file_read(folder, sealer);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

struct LinkFile : ::testing::Test {
  TempDir tmp;
  secrets::MachineKeySealer sealer{tmp / "key"};
  std::filesystem::path folder = tmp / "data";
  std::string sealed_secrets() {
    return db::protect_database_secret(R"({"password":"pw","auth_secret":"abcd"})", sealer);
  }
};

TEST_F(LinkFile, WrittenFormAndRoundTrip) {
  // The folder does not exist yet: writing creates it.
  shop::shop_link_file_write(folder, member_link(), sealer);
  const std::string text = slurp(folder / "shop-link.json");
  const std::string prefix =
      "{\n  \"version\": 1,\n  \"role\": \"member\",\n  \"host\": \"192.168.1.20\",\n  \"port\": 54329,\n"
      "  \"certificate\": \"-----BEGIN CERTIFICATE-----\\nMIIB\\n-----END CERTIFICATE-----\\n\",\n"
      "  \"sealed\": \"dpapi-machine:";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("0123456789abcdefghijklmnop"), std::string::npos) << "password stored in clear";
  EXPECT_EQ(text.find("00ff10ab"), std::string::npos) << "signing secret stored in clear";
  struct stat st{};
  ASSERT_EQ(::stat((folder / "shop-link.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // The sealed part opens to the compact secrets object.
  const auto at = text.find("dpapi-machine:");
  const auto sealed = text.substr(at, text.find('"', at) - at);
  EXPECT_EQ(db::unprotect_database_secret(sealed, sealer),
            R"({"password":"p\"w\\d-0123456789abcdefghijklmnop","auth_secret":"00ff10ab"})");

  const auto back = shop::shop_link_file_read(folder, sealer);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->role, "member");
  EXPECT_EQ(back->host, "192.168.1.20");
  EXPECT_EQ(back->port, 54329);
  EXPECT_EQ(back->password, member_link().password);
  EXPECT_EQ(back->auth_secret, "00ff10ab");
  EXPECT_EQ(back->certificate, kCert);

  // A host's file keeps an empty host; writing again replaces the file.
  auto host = member_link();
  host.role = "host";
  host.host = "";
  shop::shop_link_file_write(folder, host, sealer);
  EXPECT_NE(slurp(folder / "shop-link.json").find("\"host\": \"\",\n"), std::string::npos);
  EXPECT_EQ(shop::shop_link_file_read(folder, sealer)->role, "host");
}

TEST_F(LinkFile, NoFileIsNoLinkAndRemoveIsQuiet) {
  EXPECT_FALSE(shop::shop_link_file_read(folder, sealer));
  EXPECT_NO_THROW(shop::shop_link_file_remove(folder));
  shop::shop_link_file_write(folder, member_link(), sealer);
  shop::shop_link_file_remove(folder);
  EXPECT_FALSE(std::filesystem::exists(folder / "shop-link.json"));
  EXPECT_FALSE(shop::shop_link_file_read(folder, sealer));
}

TEST_F(LinkFile, ReadAcceptsAnyOrderAndUnknownKeys) {
  put(folder / "shop-link.json", "  {\"sealed\":\"" + sealed_secrets() +
                                     "\",\"extra\":[1,{\"a\":2}],\"certificate\":\"c\",\"port\":5432,\"host\":\"h\","
                                     "\"role\":\"host\",\"version\":1}\n\n");
  const auto link = shop::shop_link_file_read(folder, sealer);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->role, "host");
  EXPECT_EQ(link->port, 5432);
  EXPECT_EQ(link->password, "pw");
  EXPECT_EQ(link->auth_secret, "abcd");
}

TEST_F(LinkFile, RefusedFiles) {
  const std::string ok_sealed = sealed_secrets();
  auto file = [&](const std::string& version, const std::string& role, const std::string& port,
                  const std::string& sealed) {
    return "{\"version\":" + version + ",\"role\":\"" + role + "\",\"host\":\"h\",\"port\":" + port +
           ",\"certificate\":\"c\",\"sealed\":\"" + sealed + "\"}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"not json", "not json", "shop-link.json: "},
      {"trailing text", file("1", "host", "1", ok_sealed) + " x", "shop-link.json: "},
      {"missing sealed", "{\"version\":1,\"role\":\"host\",\"host\":\"\",\"port\":1,\"certificate\":\"c\"}",
       "shop-link.json: missing field `sealed`"},
      {"repeated key", "{\"version\":1,\"version\":1,\"role\":\"host\",\"host\":\"\",\"port\":1,\"certificate\":\"c\","
                       "\"sealed\":\"" + ok_sealed + "\"}",
       "shop-link.json: duplicate field `version`"},
      {"unknown role", file("1", "owner", "1", ok_sealed), "shop-link.json: unknown variant `owner`"},
      {"port too large", file("1", "host", "65536", ok_sealed), "shop-link.json: invalid value for `port`"},
      {"negative port", file("1", "host", "-1", ok_sealed), "shop-link.json: invalid value for `port`"},
      {"port as text", file("1", "host", "\"1\"", ok_sealed), "shop-link.json: invalid value for `port`"},
      {"version out of range", file("256", "host", "1", ok_sealed), "shop-link.json: invalid value for `version`"},
      // A newer version is refused before its secrets are even looked at.
      {"version 2", file("2", "host", "1", "garbage"), "shop-link.json was written by a newer Kavrelo"},
      {"version 0", file("0", "host", "1", "garbage"), "shop-link.json was written by a newer Kavrelo"},
      {"sealed not sealed", file("1", "host", "1", "clear"), "Unsupported protected-secret format"},
      {"secrets of the wrong length", file("1", "host", "1", db::protect_database_secret("[1]", sealer)),
       "invalid length 1, expected 2 elements"},
      {"secrets not a record", file("1", "host", "1", db::protect_database_secret("\"x\"", sealer)),
       "expected a JSON object"},
      {"secrets missing auth_secret", file("1", "host", "1", db::protect_database_secret(R"({"password":"x"})", sealer)),
       "missing field `auth_secret`"},
  };
  for (const auto& c : cases) {
    put(folder / "shop-link.json", c.text);
    const std::string error = read_error(folder, sealer);
    EXPECT_EQ(error.substr(0, c.error_prefix.size()), c.error_prefix) << c.name << ": " << error;
  }
}

TEST_F(LinkFile, AnotherMachineCannotOpenIt) {
  shop::shop_link_file_write(folder, member_link(), sealer);
  secrets::MachineKeySealer other{tmp / "other-key"};
  const std::string error = read_error(folder, other);
  EXPECT_EQ(error.rfind("This machine could not unlock the database credential: ", 0), 0u) << error;
}

TEST_F(LinkFile, FailedWriteKeepsTheOldFile) {
  shop::shop_link_file_write(folder, member_link(), sealer);
  const std::string before = slurp(folder / "shop-link.json");
  auto bad = member_link();
  bad.role = "alone";
  EXPECT_THROW(shop::shop_link_file_write(folder, bad, sealer), Error);
  EXPECT_EQ(slurp(folder / "shop-link.json"), before);
}

}  // namespace
}  // namespace kr::test
