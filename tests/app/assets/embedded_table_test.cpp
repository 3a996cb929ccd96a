// The table linked into the program against the built front end it was made
// from: same files, same bytes, same script hashes, and served as the
// windows need them.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/assets/assets.h"
#include "app/assets/front_end_files.h"

namespace kr::app::assets {
namespace {

namespace fs = std::filesystem;

// Without KR_SOURCE_DIR the path is relative to the working directory, so the tests then have to
// run from the source root.
fs::path dist_dir() {
  const char* root = std::getenv("KR_SOURCE_DIR");
  return fs::path(root != nullptr ? root : ".") / "web" / "dist";
}

// Keys are built as the table spells them: web/dist/assets/a.js becomes "/assets/a.js", with
// forward slashes on every platform. The map keeps them in byte order, which the tests below rely
// on when they compare whole lists.
std::map<std::string, std::string> files_on_disk() {
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(dist_dir())) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files["/" + fs::relative(item.path(), dist_dir()).generic_string()] = s.str();
  }
  return files;
}

// Gives the quoted form a content security policy uses for a script hash. The 32 digest bytes
// encode to 44 base64 characters, and EVP_EncodeBlock adds a terminating NUL that its returned
// length leaves out, so 64 bytes are enough.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

class EmbeddedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_FAIL returns from SetUp and the test body is then skipped. Without this check, walking
    // a missing folder would throw instead of naming it.
    if (!fs::exists(dist_dir() / "index.html")) GTEST_FAIL() << "no built front end at " << dist_dir();
    disk_ = files_on_disk();
  }
  std::map<std::string, std::string> disk_;
  const FrontEndFiles& table_ = embedded_front_end();
};

TEST_F(EmbeddedTable, HoldsEveryBuiltFileByteForByteAndNothingElse) {
  std::vector<std::string> keys;
  for (const EmbeddedFile& f : table_.files) keys.emplace_back(f.path);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // is_sorted accepts equal neighbours, so duplicates need their own check; in a sorted list they
  // can only be adjacent.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "duplicate key";

  std::vector<std::string> expected;
  for (const auto& [key, bytes] : disk_) expected.push_back(key);
  EXPECT_EQ(keys, expected);

  for (const auto& [key, bytes] : disk_) {
    SCOPED_TRACE(key);
    const auto stored = read_file(table_, key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == bytes);  // not EXPECT_EQ: a diff of a bundle is unreadable
  }
}

TEST_F(EmbeddedTable, ScriptHashListMatchesTheScripts) {
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : disk_) {
    if (key.ends_with(".js") || key.ends_with(".mjs")) expected.push_back(sha256_source(bytes));
  }
  // With no script on disk, two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> listed(table_.script_hashes.begin(), table_.script_hashes.end());
  // The order counts too: hashes are listed in the path order of their scripts.
  EXPECT_EQ(listed, expected);
  // 8 characters for 'sha256- with its opening quote, 44 of base64 and the closing quote make 53.
  for (const std::string& h : listed) EXPECT_EQ(h.size(), 53u) << h;
}

TEST_F(EmbeddedTable, ServesTheEntryDocumentAndTheFilesItNames) {
  const Asset index = lookup("/");
  EXPECT_EQ(index.mime, "text/html");
  EXPECT_NE(index.bytes.find("<div id=\"root\"></div>"), std::string::npos);
  // Paths of the app's own screens get the entry document.
  EXPECT_EQ(lookup("/login").bytes, index.bytes);
  EXPECT_EQ(lookup("/m/pair").bytes, index.bytes);

  // Every script and style sheet the entry document names is in the table,
  // and no script is written inline (the content security policy forbids it).
  const std::regex script(R"re(<script\b([^>]*)>)re");
  int scripts = 0;
  for (auto it = std::sregex_iterator(index.bytes.begin(), index.bytes.end(), script); it != std::sregex_iterator();
       ++it) {
    // A named copy, because the match results keep iterators into the string searched.
    const std::string attrs = (*it)[1];
    std::smatch src;
    ASSERT_TRUE(std::regex_search(attrs, src, std::regex(R"re(src="([^"]+)")re"))) << "inline script: " << attrs;
    EXPECT_EQ(lookup(src[1].str()).mime, "text/javascript");
    // lookup can answer a path with the entry document, so the table itself is asked as well.
    EXPECT_NE(find_file(table_, src[1].str()), nullptr);
    ++scripts;
  }
  EXPECT_GE(scripts, 1);
  const std::regex sheet(R"re(<link rel="stylesheet"[^>]*href="([^"]+)")re");
  for (auto it = std::sregex_iterator(index.bytes.begin(), index.bytes.end(), sheet); it != std::sregex_iterator();
       ++it) {
    EXPECT_EQ(lookup((*it)[1].str()).mime, "text/css");
  }

  EXPECT_EQ(lookup("/favicon.svg").mime, "image/svg+xml");
  EXPECT_EQ(lookup("/manifest.webmanifest").mime, "text/html");
}

TEST(ContentSecurityPolicy, AllowsOnlyThePagesOwnOrigin) {
  const std::string csp(kContentSecurityPolicy);
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  // The semicolon pins the end of the directive: a further source after 'self' would fail here.
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  // Neither "http:" nor "ws:" occurs inside its secure form, so each scheme is searched for
  // separately.
  for (const char* open : {"http:", "https:", "ws:", "wss:", "*", "'unsafe-eval'"}) {
    EXPECT_EQ(csp.find(open), std::string::npos) << open;
  }
}

}  // namespace
}  // namespace kr::app::assets
