// The compiled-in application context: identity, the main window entry, the
// updater settings, the icon, and that the front-end table is carried through.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "app/context/app_context.h"
#include "app/version.h"
#include "db/error.h"

namespace kr::app::context {
namespace {

TEST(AppContext, CarriesTheApplicationsIdentityAndMainWindow) {
  // The array is a local that the context goes on pointing to, so it has to stay alive for as long
  // as ctx is read.
  const assets::EmbeddedFile files[] = {{"/index.html", "x", 1}};
  assets::FrontEndFiles front_end;
  front_end.files = files;
  const AppContext ctx = generate_context(front_end);

  EXPECT_EQ(ctx.product_name, "Kavrelo");
  EXPECT_EQ(ctx.version.text(), "0.1.18");
  EXPECT_EQ(ctx.version.text(), kVersion);  // the version the front end is told
  EXPECT_EQ(ctx.identifier, "com.kavrelo.pos");
  EXPECT_EQ(ctx.development_url, "http://localhost:8085/");
  EXPECT_EQ(ctx.package.name, "Kavrelo");
  EXPECT_EQ(ctx.package.package_name, "kavrelo");
  EXPECT_EQ(ctx.package.version, (Version{0, 1, 18}));
  // Compares addresses, not contents: the context must refer to this very array, and a copied
  // table would fail here even with equal entries.
  EXPECT_EQ(ctx.front_end.files.data(), files);

  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig* main = ctx.main_window();
  // An ASSERT, because the lines below dereference main and a null pointer has to end the test
  // here.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->label, "main");
  EXPECT_EQ(main->title, "Kavrelo");
  EXPECT_EQ(main->page, "index.html");
  EXPECT_EQ(main->width, 1440);
  EXPECT_EQ(main->height, 900);
  EXPECT_EQ(main->min_width, 800);
  EXPECT_EQ(main->min_height, 500);
  EXPECT_FALSE(main->max_width || main->x || main->y);
  EXPECT_FALSE(main->center || main->maximized || main->fullscreen || main->incognito || main->use_https_scheme);
  EXPECT_TRUE(main->resizable && main->visible && main->focus && main->decorations && main->create_at_start);
  EXPECT_FALSE(main->devtools.has_value());
  EXPECT_EQ(ctx.permissions.rows.size(), 96u);
}

TEST(AppContext, UpdaterSettingsKeepTheirKeyOrderAndAMinisignKey) {
  const AppContext ctx = generate_context({});
  const std::string json = ctx.updater.json();
  // The raw text is examined because parsing would lose the order: nlohmann::json keeps object
  // keys sorted by name, not in the order they were written.
  EXPECT_EQ(json.find("{\"endpoints\":[\"https://"), 0u) << json;
  // A missing "windows" key would give npos and pass this comparison; the ending checked next
  // rules that out.
  EXPECT_LT(json.find("\"pubkey\""), json.find("\"windows\""));
  EXPECT_TRUE(json.ends_with(",\"windows\":{\"installMode\":\"passive\"}}")) << json;
  EXPECT_TRUE(ctx.updater.endpoints.at(0).ends_with("/latest.json"));
  EXPECT_EQ(nlohmann::json::parse(json)["pubkey"], ctx.updater.pubkey);

  // 152 Base64 characters of a two-line minisign public-key file.
  ASSERT_EQ(ctx.updater.pubkey.size(), 152u);
  // Base64 turns four characters into three bytes, so 152 characters decode to 114 and the buffer
  // has room to spare.
  unsigned char decoded[152];
  const int n = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(ctx.updater.pubkey.data()), 152);
  ASSERT_GT(n, 0);
  std::string file(reinterpret_cast<char*>(decoded), static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts the padding bytes in its result, so n alone would leave zeros at the
  // end and the check for a final newline would fail.
  file.erase(file.find_last_not_of('\0') + 1);  // Base64 padding decodes to zeros
  EXPECT_EQ(file.find("untrusted comment: minisign public key "), 0u);
  const std::size_t nl = file.find('\n');
  ASSERT_NE(nl, std::string::npos);
  // "E" and "d" are 0x45 0x64, whose first twelve bits split into 17 and 22, the letters R and W.
  // The remaining four bits share the third letter with the next byte, so only two letters are
  // fixed.
  EXPECT_EQ(file.substr(nl + 1, 2), "RW");  // Base64 of the "Ed" algorithm tag
  EXPECT_EQ(file.back(), '\n');
}

TEST(AppContext, WindowIconIsAnOpaqueOrangeMarkWithTransparentCorners) {
  const WindowIcon icon = make_window_icon();
  EXPECT_EQ(icon.rgba.size(), 4096u);
  // Pixels lie row by row, four bytes each, with alpha at index 3. For (28, 4) the offset is (4 *
  // 32 + 28) * 4 = 624.
  auto px = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  EXPECT_EQ(px(0, 0)[3], 0);
  EXPECT_EQ(px(31, 31)[3], 0);
  EXPECT_EQ(px(28, 4)[3], 255);
  EXPECT_EQ(px(28, 4)[0], 0xF9);  // background orange
  // Green tells the two colours apart, as white has it at full strength and orange does not.
  EXPECT_EQ(px(10, 16)[1], 0xFF);  // on the white letter's stem
}

TEST(Version, ParsesOnlyPlainThreePartVersions) {
  EXPECT_EQ(parse_version("0.1.18"), (Version{0, 1, 18}));
  EXPECT_EQ(parse_version("10.0.0").text(), "10.0.0");
  // Each entry breaks the form in its own way: too few or too many parts, a suffix, a leading
  // zero, an empty part, letters, a sign or a leading space.
  for (const char* bad : {"", "1.2", "1.2.3.4", "1.2.3-beta", "1.2.3+build", "01.2.3", "1..3", "a.b.c", "1.2.-3",
                          " 1.2.3"}) {
    try {
      parse_version(bad);
      // Records the failure without leaving the loop, so the remaining strings are still tried.
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), std::string("invalid version: ") + bad);
    }
  }
}

}  // namespace
}  // namespace kr::app::context
