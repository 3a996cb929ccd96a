// The update commands against a real HTTPS server on 127.0.0.1: the check's
// address and answers, and an install that downloads, verifies, unpacks and
// swaps a release folder built in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include "app/update/update_check.h"
#include "app/update/update_install.h"
#include "app/update/minisign.h"
#include "app/update/update_settings.h"
#include "db/open/sqlite_file_check.h"
#include "tests/app/support/command_fixture.h"
#include "tests/app/update/update_fixtures.h"
#include "tests/support/scoped_env.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace update = app::update;

const std::string kManifestPath = "/stable/latest.json";
const std::string kPackagePath = "/pkg/kavrelo-0.2.0.tar.gz";

class UpdateCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    server_ = std::make_unique<TestHttpsServer>(dir_.path());
    url_.emplace("KR_UPDATE_URL", server_->base());
    ca_.emplace("KR_UPDATE_CA_FILE", server_->ca_file());
    key_.emplace("KR_UPDATE_PUBKEY", signer_.public_key());
    program_ = dir_ / "opt" / "kavrelo";
    fs::create_directories(program_ / "lib");
    write(program_ / "kavrelo", "#!/bin/sh\necho old\n", 0755);
    write(program_ / "RELEASE", "0.1.18\n", 0644);
    write(program_ / "lib" / "data.txt", "old data", 0644);
    auto setup = std::make_shared<update::UpdateInstallSetup>();
    setup->program_dir = program_;
    setup->data_dir = dir_ / "data";
    setup->restart = [this](const fs::path& exe) { restarted_.push_back(exe); };
    app_.manage(setup);
    setup_ = setup;
  }
  void TearDown() override { server_.reset(); }

  static void write(const fs::path& p, const std::string& body, fs::perms mode_bits) {
    std::ofstream(p, std::ios::binary) << body;
    fs::permissions(p, mode_bits);
  }
  static void write(const fs::path& p, const std::string& body, unsigned mode) {
    write(p, body, static_cast<fs::perms>(mode));
  }

  json manifest(const std::string& version, const std::string& signature, bool with_platform = true) {
    json m = {{"version", version}, {"notes", "Nouveautés"}, {"pub_date", "2026-12-01T10:00:00+01:00"}};
    m["platforms"] = json::object();
    if (with_platform)
      m["platforms"][update::update_platform_key()] = {{"url", server_->base() + kPackagePath}, {"signature", signature}};
    return m;
  }
  // Offers `package` as 0.2.0 with `signature` (its own by default).
  void offer(const std::string& package, std::optional<std::string> signature = std::nullopt,
             bool content_length = true) {
    server_->serve(kManifestPath, {200, manifest("0.2.0", signature.value_or(signer_.sign(package))).dump()});
    server_->serve(kPackagePath, {200, package, content_length});
  }
  // The progress events sent since the `from`th event.
  std::vector<json> progress(std::size_t from = 0) {
    std::vector<json> out;
    auto all = events();
    for (const auto& e : std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()))
      if (e.starts_with("kr-update-progress ")) out.push_back(json::parse(e.substr(19)));
    return out;
  }
  // Nothing beside the program's folder and in the data folder but what
  // was there before.
  void expect_untouched(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(folder_snapshot(program_), before);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(program_.parent_path())) beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"kavrelo"});
    if (fs::exists(dir_ / "data")) EXPECT_TRUE(fs::is_empty(dir_ / "data"));
    EXPECT_TRUE(restarted_.empty());
  }

  TestSigner signer_;
  std::unique_ptr<TestHttpsServer> server_;
  std::optional<ScopedEnv> url_, ca_, key_;
  fs::path program_;
  std::shared_ptr<update::UpdateInstallSetup> setup_;
  std::vector<fs::path> restarted_;
};

TEST_F(UpdateCommands, CheckAsksTheReleaseAddressAndAnswersInTableOrder) {
  offer("pkg");
  auto r = call("app_update_check");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body,
            R"({"currentVersion":"0.1.18","available":true,"version":"0.2.0","notes":"Nouveautés",)"
            R"("date":"2026-12-01T10:00:00+01:00"})");
  EXPECT_EQ(server_->requests(), std::vector<std::string>{kManifestPath});

  // Trailing slashes on the base give one "/" before the release id.
  ScopedEnv slashes("KR_UPDATE_URL", server_->base() + "///");
  EXPECT_TRUE(call("app_update_check").ok);
  EXPECT_EQ(server_->requests().back(), kManifestPath);
}

TEST_F(UpdateCommands, CheckAnswersNoUpdate) {
  const std::string none = R"({"currentVersion":"0.1.18","available":false,"version":null,"notes":null,"date":null})";
  struct Case {
    const char* what;
    ServedFile reply;
  } cases[] = {
      {"no content", {204, ""}},
      {"the same version", {200, manifest("0.1.18", "x").dump()}},
      {"an older version", {200, manifest("0.1.9", "x").dump()}},
      {"a pre-release of the same version", {200, manifest("0.1.18-rc.1", "x").dump()}},
      {"no entry for this PC", {200, manifest("0.2.0", "x", false).dump()}},
  };
  for (const auto& c : cases) {
    server_->serve(kManifestPath, c.reply);
    auto r = call("app_update_check");
    EXPECT_TRUE(r.ok) << c.what << ": " << r.body;
    EXPECT_EQ(r.body, none) << c.what;
  }
  // Absent notes and date are null.
  server_->serve(kManifestPath, {200, json{{"version", "0.3.0"},
                                           {"platforms", {{update::update_platform_key(), {{"url", "https://x/p"}, {"signature", "s"}}}}}}
                                          .dump()});
  EXPECT_EQ(call("app_update_check").body,
            R"({"currentVersion":"0.1.18","available":true,"version":"0.3.0","notes":null,"date":null})");
}

TEST_F(UpdateCommands, CheckRefusals) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> key;
    ServedFile reply;
    std::string starts;
  } cases[] = {
      {"http://127.0.0.1:1", {}, {}, "The configured updater endpoint must use a secure protocol like `https`."},
      {"https://exa mple", {}, {}, "Adresse de mise à jour invalide : "},
      {{}, {}, {200, "not json"}, "Impossible de joindre le serveur de mises à jour : "},
      {{}, {}, {200, manifest("v2", "x").dump()}, "Impossible de joindre le serveur de mises à jour : invalid version"},
      {{}, {}, {500, "down"}, "Impossible de joindre le serveur de mises à jour : "},
      {"https://127.0.0.1:1", {}, {}, "Impossible de joindre le serveur de mises à jour : "},
      {{}, "bm90IGEga2V5", {200, manifest("0.2.0", "x").dump()}, "the update public key is malformed"},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> url, key;
    if (c.url) url.emplace("KR_UPDATE_URL", *c.url);
    if (c.key) key.emplace("KR_UPDATE_PUBKEY", *c.key);
    server_->serve(kManifestPath, c.reply);
    std::size_t asked = server_->requests().size();
    auto r = call("app_update_check");
    ASSERT_FALSE(r.ok) << c.starts;
    EXPECT_EQ(r.body.rfind(c.starts, 0), 0u) << r.body;
    if (c.url && c.url->starts_with("http://")) {
      EXPECT_EQ(r.body, c.starts);
      EXPECT_EQ(server_->requests().size(), asked);
    }
  }
}

// The key is accepted as the key file in base64 or as its one key line.
TEST(UpdateKey, BothFormsOfThePublicKeyReadTheSame) {
  TestSigner signer;
  const auto file = update::parse_minisign_key(signer.public_key());
  const auto line = update::parse_minisign_key("  " + signer.public_key_line() + "\n");
  EXPECT_EQ(line.key_id, file.key_id);
  EXPECT_EQ(line.public_key, file.public_key);
  std::string short_line = signer.public_key_line();
  short_line.replace(short_line.size() - 8, 8, "AAAAAAA=");
  for (const std::string bad : {std::string("bm90IGEga2V5"), std::string("RWQ"), short_line}) {
    try {
      update::parse_minisign_key(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("the update public key"), std::string::npos) << e.what();
    }
  }
}

TEST_F(UpdateCommands, InstallsWithTheOneLineKey) {
  ScopedEnv line("KR_UPDATE_PUBKEY", signer_.public_key_line());
  offer(make_package(release_entries("0.2.0")), std::nullopt, true);
  auto r = call("app_update_install", {{"authToken", login("6829")}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(restarted_, std::vector<fs::path>{program_ / "kavrelo"});
}

TEST(UpdateAddress, BlankBaseUsesTheBuiltInAddress) {
  ScopedEnv blank("KR_UPDATE_URL", "   ");
  EXPECT_EQ(update::update_endpoint_url(), update::built_in_update_base() + "/" + update::release_id_from_manifest() +
                                               "/latest.json");
}

TEST_F(UpdateCommands, ManagerInstallSwapsTheFolderAndRestarts) {
  const std::string package = make_package(release_entries("0.2.0"));
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length);
    offer(package, std::nullopt, with_length);
    const std::size_t seen = events().size();
    auto r = call("app_update_install", {{"authToken", login("6829")}});
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(restarted_, std::vector<fs::path>{program_ / "kavrelo"});
    auto p = progress(seen);
    ASSERT_FALSE(p.empty());
    std::uint64_t last = 0;
    for (const auto& e : p) {
      EXPECT_GT(e["downloaded"].get<std::uint64_t>(), last);
      last = e["downloaded"];
      EXPECT_EQ(e["total"], with_length ? json(package.size()) : json(nullptr));
      EXPECT_EQ(e.begin().key(), "downloaded");
    }
    EXPECT_EQ(last, package.size());
    std::ifstream release(program_ / "RELEASE");
    std::string v;
    std::getline(release, v);
    EXPECT_EQ(v, "0.2.0");
    EXPECT_EQ(fs::file_size(program_ / "lib" / "data.txt"), 70000u);
    EXPECT_TRUE((fs::status(program_ / "kavrelo").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_TRUE(fs::exists(program_.string() + ".previous/lib/data.txt"));
    EXPECT_TRUE(fs::is_empty(dir_ / "data"));
    // Put the old release back for the next round.
    fs::remove_all(program_);
    fs::rename(program_.string() + ".previous", program_);
    restarted_.clear();
  }
}

// The new program takes over from a stopped database: no other window's
// write is cut in half by the restart, and the SQLite file is noted as
// stopped cleanly, so the first start of the new version skips reading the
// whole file again.
TEST_F(UpdateCommands, TheRestartHoldsTheDatabaseAndNotesACleanStop) {
  offer(make_package(release_entries("0.2.0")));
  bool noted = false;
  setup_->restart = [&](const fs::path& exe) {
    restarted_.push_back(exe);
    noted = db::take_clean_stop(dir_ / "pos.sqlite");
  };
  ASSERT_TRUE(call("app_update_install", {{"authToken", login("6829")}}).ok);
  ASSERT_EQ(restarted_.size(), 1u);
  EXPECT_TRUE(noted);
}

TEST_F(UpdateCommands, RefusedInstallsLeaveTheProgramAsItWas) {
  const std::string good = make_package(release_entries("0.2.0"));
  auto with = [](std::vector<TarEntry> extra) {
    auto e = release_entries("0.2.0");
    e.insert(e.end(), extra.begin(), extra.end());
    return make_package(e);
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  TestSigner other;
  struct Case {
    std::string what;
    std::string package;
    std::optional<std::string> signature;
    std::string reason;
  } cases[] = {
      {"empty signature", good, "", "the package has no signature"},
      {"another key", good, other.sign(good), "the package was signed with another key"},
      {"a flipped byte", flipped, signer_.sign(good), "the signature does not match the package"},
      {"unhashed form", good, signer_.sign(good, "t", false), "signatures over the unhashed package are not accepted"},
      {"parent path", with({{"../x", '0', "x"}}), {}, "the package holds an unsafe path: ../x"},
      {"inner parent path", with({{"lib/../../x", '0', "x"}}), {}, "the package holds an unsafe path: lib/../../x"},
      {"absolute path", with({{"/etc/x", '0', "x"}}), {}, "the package holds an absolute path: /etc/x"},
      {"symlink", with({{"lib/link", '2', "", 0777, "/etc/passwd"}}), {},
       "the package holds an entry that is not a file or a folder: lib/link"},
      {"hard link", with({{"lib/hard", '1', "", 0644, "kavrelo"}}), {},
       "the package holds an entry that is not a file or a folder: lib/hard"},
      {"device", with({{"lib/dev", '3', "", 0644}}), {},
       "the package holds an entry that is not a file or a folder: lib/dev"},
      {"no kavrelo", make_package({{"RELEASE", '0', "0.2.0\n"}}), {},
       "the package has no executable \"kavrelo\" at its root"},
      {"not the offered version", make_package(release_entries("0.3.0")), {},
       "the package holds version 0.3.0 where 0.2.0 was offered"},
      {"not gzip", std::string(600, 'x'), {}, "the package is not a valid gzip file"},
  };
  const auto before = folder_snapshot(program_);
  const std::string token = login("6829");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    offer(c.package, c.signature ? std::optional(*c.signature) : std::nullopt);
    auto r = call("app_update_install", {{"authToken", token}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.body, std::string(update::kNotInstalled) + c.reason);
    expect_untouched(before);
  }

  // An edited trusted comment breaks the global signature.
  std::string sig = from_base64(signer_.sign(good, "timestamp:1"));
  sig.replace(sig.find("timestamp:1"), 11, "timestamp:2");
  offer(good, to_base64(sig));
  EXPECT_EQ(call("app_update_install", {{"authToken", token}}).body,
            std::string(update::kNotInstalled) + "the signature's trusted comment was altered");
  expect_untouched(before);
}

TEST_F(UpdateCommands, PackagesComeOverHttpsOnly) {
  const std::string package = make_package(release_entries("0.2.0"));
  const auto before = folder_snapshot(program_);
  const std::string token = login("6829");
  json m = manifest("0.2.0", signer_.sign(package));
  m["platforms"][update::update_platform_key()]["url"] = "http://127.0.0.1:1/p.tar.gz";
  server_->serve(kManifestPath, {200, m.dump()});
  EXPECT_EQ(call("app_update_install", {{"authToken", token}}).body,
            std::string(update::kNotInstalled) + "the package address must use https");
  expect_untouched(before);

  // A redirect to another scheme is not followed.
  offer(package);
  server_->serve(kPackagePath, {302, "", true, 0, "http://127.0.0.1:1/p.tar.gz"});
  auto r = call("app_update_install", {{"authToken", token}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.body.rfind(update::kNotInstalled, 0), 0u) << r.body;
  EXPECT_NE(r.body.find("http"), std::string::npos) << r.body;
  expect_untouched(before);
  // An https redirect is followed.
  server_->serve("/moved.tar.gz", {200, package});
  server_->serve(kPackagePath, {302, "", true, 0, server_->base() + "/moved.tar.gz"});
  EXPECT_TRUE(call("app_update_install", {{"authToken", token}}).ok);
  EXPECT_EQ(restarted_.size(), 1u);
}

TEST_F(UpdateCommands, OversizedDownloadsAreRefused) {
  setup_->max_package_bytes = 4096;
  const std::string big = make_package({{"kavrelo", '0', std::string(1 << 20, 'k'), 0755}}) + std::string(8192, 'z');
  const auto before = folder_snapshot(program_);
  const std::string token = login("6829");
  for (bool with_length : {true, false}) {
    offer(big, std::nullopt, with_length);
    auto r = call("app_update_install", {{"authToken", token}});
    EXPECT_EQ(r.body, std::string(update::kNotInstalled) + "the download is larger than allowed");
    expect_untouched(before);
  }
  // Announced too large: refused before a byte of the body arrives.
  offer(big, std::nullopt, true);
  auto seen = events().size();
  call("app_update_install", {{"authToken", token}});
  EXPECT_EQ(events().size(), seen);
}

TEST_F(UpdateCommands, InstallRefusalsBeforeAnyDownload) {
  const auto before = folder_snapshot(program_);
  offer(make_package(release_entries("0.2.0")));
  // A cashier: refused before any request.
  auto r = call("app_update_install", {{"authToken", login("9473")}});
  EXPECT_EQ(r.body, update::kManagerOnly);
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_EQ(call("app_update_install", {{"authToken", "nope"}}).ok, false);
  EXPECT_TRUE(server_->requests().empty());

  const std::string token = login("6829");
  // A folder that is not an unpacked release.
  fs::remove(program_ / "RELEASE");
  r = call("app_update_install", {{"authToken", token}});
  EXPECT_EQ(r.body, std::string(update::kNotInstalled) +
                          "installing is not supported here: the program does not run from an unpacked release folder");
  EXPECT_TRUE(server_->requests().empty());
  write(program_ / "RELEASE", "0.1.18\n", 0644u);

  server_->serve(kManifestPath, {200, manifest("0.1.18", signer_.sign("x")).dump()});
  EXPECT_EQ(call("app_update_install", {{"authToken", token}}).body, update::kNoUpdate);
  server_->serve(kManifestPath, {204, ""});
  EXPECT_EQ(call("app_update_install", {{"authToken", token}}).body, update::kNoUpdate);
  expect_untouched(before);
}

// A download cut off with the program (closed, killed, a power cut) leaves
// its file in the data folder; the next start, alone on that folder,
// removes it and nothing else.
TEST(UpdateLeftovers, AStartRemovesTheDownloadsOfAnInstallCutOff) {
  TempDir home;
  ScopedEnv data("XDG_DATA_HOME", home.path().string());
  const fs::path folder = home / "kavrelo";
  fs::create_directories(folder / "update-dir123.part");
  for (const char* name : {"update-Ab3xZ9.part", "update-notes.txt", "update-Ab3xZ9.part.keep", "pos.sqlite"})
    std::ofstream(folder / name) << "x";
  update::tidy_update_leftovers();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"pos.sqlite", "update-Ab3xZ9.part.keep", "update-dir123.part",
                                            "update-notes.txt"}));
}

TEST_F(UpdateCommands, OneInstallAtATime) {
  const std::string token = login("6829");
  server_->serve(kManifestPath, {204, "", true, 1500});
  auto first = std::async(std::launch::async, [&] { return call("app_update_install", {{"authToken", token}}); });
  while (server_->requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(call("app_update_install", {{"authToken", token}}).body,
            std::string(update::kNotInstalled) + "an installation is already running");
  EXPECT_EQ(first.get().body, update::kNoUpdate);
  // The slot is free again.
  EXPECT_EQ(call("app_update_install", {{"authToken", token}}).body, update::kNoUpdate);
}

}  // namespace
}  // namespace kr::test
